// The firmware's end of a serial line, played by a test: a Unix socket server, as
// QEMU's socket chardev is, that accepts one client, sends scripted bytes and
// records what the client sent.
#pragma once

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <string>

namespace peihost {

class SerialPeer {
 public:
  using Clock = std::chrono::steady_clock;

  SerialPeer() {
    char Template[] = "/tmp/peihost-peer-XXXXXX";
    Directory_ = mkdtemp(Template);
    Path_ = Directory_ + "/serial";
    Listener_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un Address{};
    Address.sun_family = AF_UNIX;
    std::strcpy(Address.sun_path, Path_.c_str());
    if (bind(Listener_, reinterpret_cast<sockaddr *>(&Address), sizeof Address) != 0 ||
        listen(Listener_, 1) != 0)
      ADD_FAILURE() << Path_ << ": " << std::strerror(errno);
  }
  ~SerialPeer() {
    Close();
    close(Listener_);
    unlink(Path_.c_str());
    rmdir(Directory_.c_str());
  }

  const std::string &Path() const { return Path_; }

  bool Accept(std::chrono::milliseconds Timeout) {
    pollfd Wait{Listener_, POLLIN, 0};
    if (poll(&Wait, 1, (int)Timeout.count()) != 1) return false;
    Client_ = accept4(Listener_, nullptr, nullptr, SOCK_CLOEXEC);
    return Client_ >= 0;
  }
  void Send(const std::string &Bytes) {
    if (send(Client_, Bytes.data(), Bytes.size(), MSG_NOSIGNAL) != (ssize_t)Bytes.size())
      ADD_FAILURE() << "the client is gone";
  }
  // Reads what the client sends until Text has come after what earlier waits took.
  bool WaitFor(const std::string &Text, std::chrono::milliseconds Timeout) {
    auto Deadline = Clock::now() + Timeout;
    while (true) {
      size_t Found = Received_.find(Text, Cursor_);
      if (Found != std::string::npos) {
        Cursor_ = Found + Text.size();
        return true;
      }
      auto Left =
          std::chrono::duration_cast<std::chrono::milliseconds>(Deadline - Clock::now()).count();
      if (Left <= 0 || !ReadSome((int)Left)) return false;
    }
  }
  // Everything the client has sent within Settle of quiet.
  const std::string &Drain(std::chrono::milliseconds Settle) {
    while (ReadSome((int)Settle.count())) {
    }
    return Received_;
  }
  const std::string &Received() const { return Received_; }
  // Reads once what the client has sent, waiting up to Timeout; false when nothing
  // came (or the client is gone).
  bool Poll(std::chrono::milliseconds Timeout) { return ReadSome((int)Timeout.count()); }
  void Close() {
    if (Client_ >= 0) close(Client_);
    Client_ = -1;
  }

 private:
  bool ReadSome(int TimeoutMs) {
    pollfd Wait{Client_, POLLIN, 0};
    if (Client_ < 0 || poll(&Wait, 1, TimeoutMs) != 1) return false;
    char Buffer[4096];
    ssize_t Got = read(Client_, Buffer, sizeof Buffer);
    if (Got <= 0) return false;
    Received_.append(Buffer, (size_t)Got);
    return true;
  }

  std::string Directory_, Path_;
  int Listener_ = -1, Client_ = -1;
  std::string Received_;
  size_t Cursor_ = 0;
};

}  // namespace peihost
