// peihost gdb's bridge in one process, for unit tests and the fuzzer: a real
// GdbBridge serving a GDB on a socket pair, GDB's bytes written to it in one go,
// and the agent an in-process FakeAgent behind a connected RemoteClient. The bed
// keeps every request the bridge made of the agent and everything it sent GDB;
// each Run is one GDB's session with the same bridge.
//
//   GdbBridgeBed Bed;
//   GdbBridgeRun Run = Bed.Run(GdbPacketEncode("m1000,4"));
//   std::vector<std::string> Replies = GdbReplies(Run.Sent);
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "tests/helpers/FakeAgent.h"
#include "tools/gdb/GdbBridge.h"
#include "tools/remote/RemoteClient.h"

namespace peihost {

// The agent's line, seen from the host: every request frame the host writes is
// kept (unstuffed and parsed) before it goes on.
class WatchedLine final : public Transport {
 public:
  explicit WatchedLine(Transport &Line) : Line_(Line) {}
  bool Read(std::string &Into, Milliseconds Timeout) override { return Line_.Read(Into, Timeout); }
  void Write(std::string_view Bytes) override;
  int Descriptor() const override { return -1; }
  const std::string &Name() const override { return Line_.Name(); }

  std::vector<RemoteMessage> Requests;
  size_t Unparsed = 0;  // frames that were no whole request

 private:
  Transport &Line_;
};

struct GdbBridgeRun {
  std::string Sent;  // every byte the bridge sent GDB, acknowledgements included
  GdbBridgeEnd End = GdbBridgeEnd::ENDING;
  std::optional<std::string> Escaped;  // what escaped Run, if anything did
};

struct GdbBridgeBed {
  // The flash as one volume at the top of 4 GiB; GDB's executable and one library.
  static GdbBridgeSettings DefaultSettings();

  explicit GdbBridgeBed(bool Locked = false, GdbBridgeSettings Settings = DefaultSettings());
  // A GDB's session, until its bytes are used up or the session ends.
  GdbBridgeRun Run(const std::string &FromGdb);

  FakeAgent Agent{FakeAgentLine::IN_PROCESS};
  WatchedLine Line{Agent.Line()};
  RemoteClient Client;
  GdbBridgeSettings Settings;
  std::vector<std::string> Notes;     // what the bridge told the person running it
  std::unique_ptr<GdbBridge> Bridge;  // made at the first Run, with Settings
  // During a Run: GDB's bytes are all written and every reply is out. The session
  // then ends (as ENDING), GDB's socket still open as a live GDB's is.
  std::function<bool()> SessionOver;
};

// The packets (payloads, still escaped) in what the bridge sent, '+' and '-'
// skipped. Nullopt, with Why filled, when anything else is there or a packet is
// not whole, has a wrong checksum or is longer than the bridge's packet size.
std::optional<std::vector<std::string>> GdbReplies(const std::string &Sent,
                                                   std::string *Why = nullptr);

}  // namespace peihost
