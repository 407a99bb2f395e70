// The firmware's end of a serial line, played by a test: a Unix socket server
// (UnixListener), as QEMU's socket chardev is, that accepts one client, sends
// scripted bytes and records what the client sent.
#pragma once

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <string>

#include "tests/helpers/UnixListener.h"

namespace peihost {

class SerialPeer {
 public:
  using Clock = std::chrono::steady_clock;

  SerialPeer() {
    if (!Listener_.Listening()) ADD_FAILURE() << Path() << ": " << std::strerror(errno);
  }
  ~SerialPeer() { Close(); }

  const std::string &Path() const { return Listener_.Path(); }

  bool Accept(std::chrono::milliseconds Timeout) {
    Client_ = Listener_.Accept(Timeout);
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

  UnixListener Listener_{"peihost-peer"};
  int Client_ = -1;
  std::string Received_;
  size_t Cursor_ = 0;
};

}  // namespace peihost
