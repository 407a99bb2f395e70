// One GDB on the bridge's socket, below what its packets mean.
//
// Each packet is acknowledged as soon as it is read, until GDB turns the
// acknowledgements off. GDB sends a packet again when its acknowledgement does
// not come within its time-out (2 s): such a copy, the same packet again before
// GDB has acknowledged the reply to the first, is acknowledged and dropped, so
// that no packet is answered twice. A '-' asks for nothing on this stream: TCP
// loses and corrupts nothing, GDB sends it when a reply is late, and the reply
// is on its way; answering again would put a second copy in front of GDB's next
// packet.
//
// While the bridge works on a reply, GDB hears a '+' every half second: before a
// packet GDB passes over any byte that is not its start, and each one restarts
// its time-out, so it waits however long the machine takes (an agent on a slow
// line, a machine still booting when GDB connects).
//
//   GdbConnection Gdb(Socket);
//   while (std::optional<std::string> Packet = Gdb.NextPacket(-1)) Gdb.Reply(Answer(*Packet));
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "tools/gdb/GdbPacket.h"

namespace peihost {

class GdbConnection {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr std::chrono::milliseconds KEEP_ALIVE{500};

  explicit GdbConnection(int Socket);  // takes the socket, closed with the connection
  ~GdbConnection();
  GdbConnection(const GdbConnection &) = delete;
  GdbConnection &operator=(const GdbConnection &) = delete;

  // GDB's next packet, waiting up to TimeoutMs (-1 without limit); nullopt on a
  // time-out or once GDB has closed. The reply to it is being worked on until
  // Reply.
  std::optional<std::string> NextPacket(int TimeoutMs);
  // Takes what GDB has sent meanwhile, without waiting: its interrupt while the
  // machine runs, or its end.
  void Poll();
  // The interrupt byte came since the last call.
  bool TakeInterrupt();
  bool Closed() const { return Closed_; }
  // The reply to the packet NextPacket gave last.
  void Reply(const std::string &Payload);
  // Text for GDB's console (an O packet: only while the machine runs).
  void Console(const std::string &Text);
  int Descriptor() const { return Socket_; }
  // A packet has been taken and its reply is not out yet.
  bool Working();
  // Copies of packets dropped as GDB's resends, for tests.
  size_t ResentDropped() const { return Dropped_; }

 private:
  bool Read(int TimeoutMs);
  void Take(const GdbEvent &Event);
  void Send(const std::string &Bytes);
  void KeepAlive();

  const int Socket_;
  GdbPacketReader Reader_;
  std::deque<std::string> Packets_;
  bool Closed_ = false;
  bool Interrupted_ = false;
  bool NoAck_ = false;
  // The packet last taken from GDB, and whether GDB acknowledged the reply to it.
  std::optional<std::string> Last_;
  bool ReplyAcknowledged_ = false;
  size_t Dropped_ = 0;

  // Shared with the keep-alive thread: every write goes out whole under the lock.
  std::mutex Mutex_;
  std::condition_variable Wake_;
  bool Working_ = false;
  bool Ending_ = false;
  Clock::time_point LastSent_ = Clock::now();
  std::thread KeepAlive_;
};

}  // namespace peihost
