/*
 * Gathers what the serial line delivers into one growing text and searches it from a cursor. Poll
 * does the reading; WaitFor and ReadUntilClosed repeat it against a deadline. WaitFor and Take
 * both move Cursor_, so text that one has consumed is not given out by the other.
 */
#include "tools/line/SerialClient.h"

#include "tools/base/ToolError.h"

namespace peihost {

namespace {

using Clock = std::chrono::steady_clock;

int RemainingMs(Clock::time_point Deadline) {
  auto Left = std::chrono::duration_cast<Milliseconds>(Deadline - Clock::now()).count();
  // Never negative, because poll() takes a negative timeout as waiting without end.
  return Left < 0 ? 0 : (int)Left;
}

}  // namespace

SerialClient SerialClient::ConnectUnix(const std::string &Path, Milliseconds Timeout) {
  return SerialClient(TransportConnectUnix(Path, Timeout));
}

Transport &SerialClient::Line() {
  if (!Line_) throw ToolError("the serial line is not connected");
  return *Line_;
}

bool SerialClient::Poll(Milliseconds Timeout) {
  if (!Line_ || Closed_) return false;
  if (!Line_->Read(Received_, Timeout)) Closed_ = true;
  return !Closed_;
}

bool SerialClient::WaitFor(const std::string &Text, Milliseconds Timeout) {
  auto Deadline = Clock::now() + Timeout;
  while (true) {
    // Searching before looking at the clock finds text already received even with a Timeout of 0.
    size_t Found = Received_.find(Text, Cursor_);
    if (Found != std::string::npos) {
      Cursor_ = Found + Text.size();
      return true;
    }
    int Left = RemainingMs(Deadline);
    if (Left == 0 || !Poll(Milliseconds(Left))) return false;
  }
}

void SerialClient::ReadUntilClosed(Milliseconds Timeout) {
  auto Deadline = Clock::now() + Timeout;
  while (RemainingMs(Deadline) > 0 && Poll(Milliseconds(RemainingMs(Deadline)))) {
  }
}

void SerialClient::Send(const std::string &Bytes) { Line().Write(Bytes); }

std::string SerialClient::Take() {
  std::string Rest = Received_.substr(Cursor_);
  Cursor_ = Received_.size();
  return Rest;
}

}  // namespace peihost
