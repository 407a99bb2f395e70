/*
 * Talks to a serial line that is offered as a Unix-domain stream socket. Poll reads what arrives
 * and appends it to Received_; WaitFor and ReadUntilClosed call it in a loop until a deadline.
 * Cursor_ marks how much of Received_ the caller has used up, and WaitFor and Take move it forward
 * without shortening the buffer. One object owns the socket at a time, with -1 standing for none.
 */
#include "tools/lib/SerialClient.h"

#include <errno.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <thread>

#include "tools/lib/ToolError.h"

namespace peihost {

namespace {

using Clock = std::chrono::steady_clock;

// Never negative, since poll would take a negative timeout as waiting for ever. Less than a whole
// millisecond left counts as 0.
int RemainingMs(Clock::time_point Deadline) {
  auto Left = std::chrono::duration_cast<Milliseconds>(Deadline - Clock::now()).count();
  return Left < 0 ? 0 : (int)Left;
}

}  // namespace

SerialClient::~SerialClient() {
  if (Socket_ >= 0) close(Socket_);
}

SerialClient::SerialClient(SerialClient &&Other) noexcept
    : Socket_(Other.Socket_),
      Closed_(Other.Closed_),
      Received_(std::move(Other.Received_)),
      Cursor_(Other.Cursor_) {
  Other.Socket_ = -1;
}

SerialClient &SerialClient::operator=(SerialClient &&Other) noexcept {
  // Without this test, assigning an object to itself would close its own socket.
  if (this != &Other) {
    if (Socket_ >= 0) close(Socket_);
    Socket_ = Other.Socket_;
    Closed_ = Other.Closed_;
    Received_ = std::move(Other.Received_);
    Cursor_ = Other.Cursor_;
    Other.Socket_ = -1;
  }
  return *this;
}

// Tries at least once, even with a zero Timeout, and tries again every 10 ms while the path does
// not exist or nobody listens on it. Any other error throws at once.
SerialClient SerialClient::ConnectUnix(const std::string &Path, Milliseconds Timeout) {
  sockaddr_un Address{};
  Address.sun_family = AF_UNIX;
  if (Path.size() >= sizeof Address.sun_path) throw ToolError(Path + ": socket path too long");
  std::memcpy(Address.sun_path, Path.c_str(), Path.size() + 1);
  auto Deadline = Clock::now() + Timeout;
  while (true) {
    int Socket = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (Socket < 0) throw ToolError(std::string("socket: ") + std::strerror(errno));
    if (connect(Socket, reinterpret_cast<sockaddr *>(&Address), sizeof Address) == 0)
      return SerialClient(Socket);
    // Saved first, because close may overwrite errno.
    int Error = errno;
    close(Socket);
    if ((Error != ENOENT && Error != ECONNREFUSED) || Clock::now() >= Deadline)
      throw ToolError(Path + ": cannot connect to the serial line: " + std::strerror(Error));
    std::this_thread::sleep_for(Milliseconds(10));
  }
}

// True means the line is still usable, not that bytes came: a timeout gives true as well. False
// means there is no socket or the other end has closed.
bool SerialClient::Poll(Milliseconds Timeout) {
  if (Socket_ < 0 || Closed_) return false;
  pollfd Wait{Socket_, POLLIN, 0};
  int Ready = poll(&Wait, 1, (int)Timeout.count());
  if (Ready < 0 && errno == EINTR) return true;
  if (Ready <= 0) return true;
  char Buffer[4096];
  ssize_t Got = read(Socket_, Buffer, sizeof Buffer);
  if (Got < 0 && (errno == EINTR || errno == EAGAIN)) return true;
  if (Got <= 0) {
    Closed_ = true;
    return false;
  }
  Received_.append(Buffer, (size_t)Got);
  return true;
}

// Searches again from Cursor_ after each Poll, so text split between two reads is found. With "ab
// ok> x" received, waiting for "ok>" finds it at 3 and sets Cursor_ to 6, leaving " x" for Take.
// On failure Cursor_ stays put.
bool SerialClient::WaitFor(const std::string &Text, Milliseconds Timeout) {
  auto Deadline = Clock::now() + Timeout;
  while (true) {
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

void SerialClient::Send(const std::string &Bytes) {
  if (Socket_ < 0) throw ToolError("the serial line is not connected");
  size_t Sent = 0;
  while (Sent < Bytes.size()) {
    // The kernel may take only part of the bytes, hence the loop. MSG_NOSIGNAL turns a hung-up
    // peer into an error return instead of a SIGPIPE that would end the process.
    ssize_t Put = send(Socket_, Bytes.data() + Sent, Bytes.size() - Sent, MSG_NOSIGNAL);
    if (Put < 0 && errno == EINTR) continue;
    if (Put <= 0)
      throw ToolError(std::string("the serial line refused bytes: ") + std::strerror(errno));
    Sent += (size_t)Put;
  }
}

std::string SerialClient::Take() {
  std::string Rest = Received_.substr(Cursor_);
  Cursor_ = Received_.size();
  return Rest;
}

}  // namespace peihost
