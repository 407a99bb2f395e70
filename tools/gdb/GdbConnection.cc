/*
 * Turns a socket's byte stream into a queue of GDB packets and sends the replies back. Reading
 * happens on the caller's thread: NextPacket and Poll go through Read, whose events Take sorts
 * into flags and queued packets. A second thread, started by the constructor, sends a filler byte
 * between NextPacket handing out a packet and Reply. Both threads write under one mutex, which
 * also guards the working flag and the time of the last send.
 */
#include "tools/gdb/GdbConnection.h"

#include <errno.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>

#include "tools/base/ToolError.h"

namespace peihost {

namespace {

constexpr const char *NO_ACK_MODE = "QStartNoAckMode";

}  // namespace

GdbConnection::GdbConnection(int Socket) : Socket_(Socket) {
  KeepAlive_ = std::thread([this] { KeepAlive(); });
}

GdbConnection::~GdbConnection() {
  {
    std::lock_guard<std::mutex> Lock(Mutex_);
    Ending_ = true;
  }
  Wake_.notify_all();
  // The thread has to finish before the socket closes, or it could still send on a closed
  // descriptor.
  KeepAlive_.join();
  close(Socket_);
}

void GdbConnection::KeepAlive() {
  std::unique_lock<std::mutex> Lock(Mutex_);
  while (!Ending_) {
    Wake_.wait_for(Lock, KEEP_ALIVE);
    // A wake-up soon after another send is skipped: if the last one was 400 ms ago, the '+' goes
    // out at the next wake-up, about 900 ms after it, still within GDB's 2 s.
    if (Ending_ || !Working_ || Closed_ || Clock::now() - LastSent_ < KEEP_ALIVE) continue;
    if (send(Socket_, "+", 1, MSG_NOSIGNAL) != 1) Closed_ = true;
    LastSent_ = Clock::now();
  }
}

void GdbConnection::Send(const std::string &Bytes) {
  std::lock_guard<std::mutex> Lock(Mutex_);
  if (Closed_) return;
  // A short write leaves a packet cut in two, so it ends the connection just as an error does.
  if (send(Socket_, Bytes.data(), Bytes.size(), MSG_NOSIGNAL) != (ssize_t)Bytes.size())
    Closed_ = true;
  LastSent_ = Clock::now();
}

void GdbConnection::Take(const GdbEvent &Event) {
  switch (Event.Type) {
    case GdbEvent::ACK:
      ReplyAcknowledged_ = true;
      return;
    case GdbEvent::NACK:
      return;
    case GdbEvent::INTERRUPT:
      Interrupted_ = true;
      return;
    case GdbEvent::BAD_PACKET:
      if (!NoAck_) Send("-");
      return;
    case GdbEvent::PACKET:
      break;
  }
  if (!NoAck_) Send("+");
  // With acknowledgements off GDB sends nothing twice, but the request that
  // turned them off may itself have come twice before the switch.
  const bool Resent = NoAck_ ? Event.Payload == NO_ACK_MODE
                             : Last_ && *Last_ == Event.Payload && !ReplyAcknowledged_;
  // A second "g" before any '+' is dropped; after a '+' it is a new request and is queued.
  if (Resent) {
    Dropped_++;
    return;
  }
  Last_ = Event.Payload;
  ReplyAcknowledged_ = false;
  Packets_.push_back(Event.Payload);
  // The bridge always agrees: GDB sends nothing more before it has the OK, which
  // it acknowledges in the old mode, and then both sides go without.
  if (Event.Payload == NO_ACK_MODE) NoAck_ = true;
}

bool GdbConnection::Read(int TimeoutMs) {
  if (Closed_) return false;
  pollfd Wait{Socket_, POLLIN, 0};
  const int Ready = poll(&Wait, 1, TimeoutMs);
  if (Ready < 0 && errno != EINTR) throw ToolError(std::string("poll: ") + std::strerror(errno));
  if (Ready <= 0) return false;
  char Buffer[8192];
  const ssize_t Got = read(Socket_, Buffer, sizeof Buffer);
  if (Got <= 0) {
    std::lock_guard<std::mutex> Lock(Mutex_);
    Closed_ = true;
    return false;
  }
  std::vector<GdbEvent> Events;
  Reader_.Feed(std::string_view(Buffer, (size_t)Got), Events);
  for (const GdbEvent &Event : Events) Take(Event);
  return true;
}

std::optional<std::string> GdbConnection::NextPacket(int TimeoutMs) {
  const Clock::time_point Deadline = Clock::now() + std::chrono::milliseconds(TimeoutMs);
  while (Packets_.empty() && !Closed_) {
    int Wait = -1;
    if (TimeoutMs >= 0) {
      const auto Left =
          std::chrono::duration_cast<std::chrono::milliseconds>(Deadline - Clock::now()).count();
      // Clamped at 0 because poll takes a negative time-out as no limit.
      Wait = Left > 0 ? (int)Left : 0;
    }
    // Read also returns false when a signal interrupts poll, so the clock decides whether time is
    // up.
    if (!Read(Wait) && Wait >= 0 && Clock::now() >= Deadline) break;
  }
  if (Packets_.empty()) return std::nullopt;
  std::string Packet = std::move(Packets_.front());
  Packets_.pop_front();
  {
    std::lock_guard<std::mutex> Lock(Mutex_);
    Working_ = true;
  }
  return Packet;
}

void GdbConnection::Poll() {
  while (Read(0)) {
  }
}

bool GdbConnection::Working() {
  std::lock_guard<std::mutex> Lock(Mutex_);
  return Working_;
}

bool GdbConnection::TakeInterrupt() {
  const bool Taken = Interrupted_;
  Interrupted_ = false;
  return Taken;
}

void GdbConnection::Reply(const std::string &Payload) {
  {
    // Cleared before the reply goes out, so that no filler follows it. The lock is released first
    // because Send takes the same mutex.
    std::lock_guard<std::mutex> Lock(Mutex_);
    Working_ = false;
  }
  Send(GdbPacketEncode(Payload));
}

void GdbConnection::Console(const std::string &Text) {
  Send(GdbPacketEncode("O" + GdbHexEncode((const uint8_t *)Text.data(), Text.size())));
}

}  // namespace peihost
