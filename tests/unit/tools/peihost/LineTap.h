// A tap on the serial line between QEMU and a peihost tool: a Unix socket server
// that the tool connects to, joined to QEMU's socket chardev once the tool is
// there (QEMU waits for its client, so the firmware starts only then). Every byte
// passes, and the tap records both directions, so a test sees what the tool sent
// and what the agent sent that the tool kept off the screen.
//
// HOLD_FIRST_ANSWER plays a slow line: what the tool sends after the first
// identify query is held back until the agent's next query has gone by, then let
// through ahead of that query. The agent's probe for the first query has timed out
// by then and its next probe takes the late answer; the tool's answer to the next
// query then reaches the console's line editor.
//
// HOLD_AT_FIRST_PROMPT plays a person who sits at the console: once the agent's
// first prompt (the console's "\r> ", or the marker reader's 0x07) has gone by,
// what the tool sends is held back for the hold time given, then let through, so
// the machine stays stopped there that long before the tool's go or resume.
#pragma once

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>

#include "tests/helpers/UnixListener.h"

namespace peihost {

class LineTap {
 public:
  enum Mode { PASS, HOLD_FIRST_ANSWER, HOLD_AT_FIRST_PROMPT };

  // QemuSocket: the path QEMU serves; the tool connects to Path().
  explicit LineTap(std::string QemuSocket, Mode Kind = PASS,
                   std::chrono::milliseconds Hold = std::chrono::milliseconds(0))
      : QemuSocket_(std::move(QemuSocket)), Mode_(Kind), Hold_(Hold) {
    if (!Listener_.Listening()) ADD_FAILURE() << Path() << ": " << std::strerror(errno);
    Thread_ = std::thread([this] { Run(); });
  }
  ~LineTap() {
    Stop_ = true;
    Thread_.join();
    for (int Descriptor : {Tool_, Qemu_})
      if (Descriptor >= 0) close(Descriptor);
  }

  const std::string &Path() const { return Listener_.Path(); }
  // Every byte the agent sent, and every byte the tool sent, so far.
  std::string FromAgent() {
    std::lock_guard<std::mutex> Lock(Mutex_);
    return FromAgent_;
  }
  std::string FromTool() {
    std::lock_guard<std::mutex> Lock(Mutex_);
    return FromTool_;
  }
  // Waits until the agent has sent Text.
  bool WaitForAgent(const std::string &Text, std::chrono::milliseconds Timeout) {
    auto Deadline = std::chrono::steady_clock::now() + Timeout;
    while (FromAgent().find(Text) == std::string::npos) {
      if (std::chrono::steady_clock::now() >= Deadline) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
  }

 private:
  static sockaddr_un UnixAddress(const std::string &Path) {
    sockaddr_un Address{};
    Address.sun_family = AF_UNIX;
    std::strncpy(Address.sun_path, Path.c_str(), sizeof Address.sun_path - 1);
    return Address;
  }
  void SendAll(int Descriptor, const std::string &Bytes) {
    size_t Sent = 0;
    while (Sent < Bytes.size()) {
      ssize_t Wrote = send(Descriptor, Bytes.data() + Sent, Bytes.size() - Sent, MSG_NOSIGNAL);
      if (Wrote <= 0) return;
      Sent += (size_t)Wrote;
    }
  }
  bool Connect() {
    sockaddr_un Address = UnixAddress(QemuSocket_);
    for (int Try = 0; Try < 1000 && !Stop_; Try++) {
      Qemu_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
      if (connect(Qemu_, reinterpret_cast<sockaddr *>(&Address), sizeof Address) == 0) return true;
      close(Qemu_);
      Qemu_ = -1;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }
  // Agent to tool; in HOLD_FIRST_ANSWER the second query waits for the held answer.
  void AgentSent(const std::string &Bytes) {
    std::string Pass = Bytes;
    bool Release = false;
    {
      std::lock_guard<std::mutex> Lock(Mutex_);
      FromAgent_ += Bytes;
      if (Mode_ == HOLD_AT_FIRST_PROMPT && !HoldStarted_ &&
          (FromAgent_.find("\r> ") != std::string::npos ||
           FromAgent_.find('\x07') != std::string::npos)) {
        HoldStarted_ = Holding_ = true;
        HoldEnds_ = std::chrono::steady_clock::now() + Hold_;
      }
      if (Mode_ == HOLD_FIRST_ANSWER && Holding_ && Count(FromAgent_, "\x1b[c") >= 2) {
        Holding_ = false;
        Release = true;
      }
    }
    if (Release) SendAll(Qemu_, Held_);
    SendAll(Tool_, Pass);
  }
  void ToolSent(const std::string &Bytes) {
    std::lock_guard<std::mutex> Lock(Mutex_);
    FromTool_ += Bytes;
    if (Holding_) {
      Held_ += Bytes;
      return;
    }
    SendAll(Qemu_, Bytes);
  }
  static size_t Count(const std::string &Text, const std::string &Part) {
    size_t Found = 0;
    for (size_t At = Text.find(Part); At != std::string::npos; At = Text.find(Part, At + 1))
      Found++;
    return Found;
  }
  void ReleaseWhenHeldEnough() {
    std::lock_guard<std::mutex> Lock(Mutex_);
    if (!Holding_ || std::chrono::steady_clock::now() < HoldEnds_) return;
    Holding_ = false;
    SendAll(Qemu_, Held_);
    Held_.clear();
  }
  void Run() {
    while (!Stop_ && (Tool_ = Listener_.Accept(std::chrono::milliseconds(50))) < 0) {
    }
    if (Stop_ || !Connect()) return;
    Holding_ = Mode_ == HOLD_FIRST_ANSWER;
    while (!Stop_) {
      if (Mode_ == HOLD_AT_FIRST_PROMPT) ReleaseWhenHeldEnough();
      pollfd Wait[2] = {{Qemu_, POLLIN, 0}, {Tool_, POLLIN, 0}};
      if (poll(Wait, 2, Mode_ == HOLD_AT_FIRST_PROMPT ? 10 : 50) <= 0) continue;
      char Buffer[4096];
      if (Wait[0].revents) {
        ssize_t Got = read(Qemu_, Buffer, sizeof Buffer);
        if (Got <= 0) break;  // QEMU exited: the tool's line closes with ours
        AgentSent(std::string(Buffer, (size_t)Got));
      }
      if (Wait[1].revents) {
        ssize_t Got = read(Tool_, Buffer, sizeof Buffer);
        if (Got <= 0) break;
        ToolSent(std::string(Buffer, (size_t)Got));
      }
    }
    shutdown(Tool_, SHUT_RDWR);
    shutdown(Qemu_, SHUT_RDWR);
  }

  std::string QemuSocket_;
  Mode Mode_;
  std::chrono::milliseconds Hold_;
  bool HoldStarted_ = false;
  std::chrono::steady_clock::time_point HoldEnds_;
  UnixListener Listener_{"peihost-tap"};
  int Tool_ = -1, Qemu_ = -1;
  std::atomic<bool> Stop_{false};
  std::thread Thread_;
  std::mutex Mutex_;
  bool Holding_ = false;
  std::string Held_;
  std::string FromAgent_, FromTool_;
};

}  // namespace peihost
