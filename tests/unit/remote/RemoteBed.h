// A simulated q35 with the agent's block (tests/helpers/AgentBlockBed.h), stopped
// at a breakpoint whose saved record the bed owns, and a host on COM1: the test sends
// request bytes, the bed reads them as the console does (a start byte hands the
// packet to PacketReadHeader and PacketDispatch, anything else is a key for the
// console), and the test looks at what went back on the line and at the machine.
//
// Waits are in virtual time: a packet byte that does not come gives up after
// about a second of it, at a few timer reads per 100 us poll.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "DebugAgentContext.h"
#include "SystemContext.h"
#include "sim/SimMachine.h"
#include "tests/helpers/AgentBlockBed.h"
#include "tests/helpers/SimRam.h"
#include "tests/unit/remote/RemoteWire.h"

namespace remote_test {

struct Session {
  sim::RunResult Run{};
  Line Out;              // what the agent sent, split into frames and the rest
  std::string Keys;      // bytes the console would have taken as keys
  bool Resumed = false;  // ConsoleExit was set during the session
};

class RemoteBed {
 public:
  explicit RemoteBed(bool Unlocked = true);
  ~RemoteBed();
  RemoteBed(const RemoteBed &) = delete;
  RemoteBed &operator=(const RemoteBed &) = delete;

  DEBUG_AGENT_CONTEXT &Context() { return Agent_.Context(); }
  REMOTE_STATE &State() { return Agent_.Context().RemoteState; }
  EXCEPTION_RECORD &Record() { return Agent_.Record(); }
  EFI_SYSTEM_CONTEXT_IA32 &Saved() { return Agent_.Saved(); }
  // An X64 record in place of the IA32 one (Architecture 1).
  EFI_SYSTEM_CONTEXT_X64 &UseX64Record();

  // Memory at [Base, Base + Size) for the MMIO primitives, zero-filled.
  uint8_t *Ram(uint32_t Base, uint32_t Size) { return Rams_.Add(Base, Size); }

  // Sends Bytes and serves them until the line stays silent.
  Session Serve(const std::string &Bytes);
  Session Serve(const Request &R) { return Serve(Framed(R)); }
  // The one reply to R; a test failure when there is not exactly one.
  Packet Ask(const Request &R);
  // Connects with HOST_REPLY_PORT and HOST_NOTIFY_PORT; the reply is dropped.
  void Attach(uint8_t Sequence = 0x40);

  // Serves the line as the console does until ConsoleExit is set or the line
  // stays silent. Keys go to Keys. Called inside a run (the console stand-in too).
  void ServeLine();
  // What ServeLine has taken as keys since the last Serve.
  const std::string &Keys() const { return Keys_; }

  sim::Machine M;

 private:
  test_support::AgentBlockBed Agent_;
  std::unique_ptr<EFI_SYSTEM_CONTEXT_X64> Saved64_;
  test_support::SimRam Rams_{M};
  std::string Keys_;
  bool Resumed_ = false;
};

// The bed whose machine is current, for the console stand-in.
RemoteBed &CurrentBed();

}  // namespace remote_test
