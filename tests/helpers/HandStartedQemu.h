// QEMU started by hand, the way the README shows, for a peihost tool to attach to
// as a board's LINE (the tool has no QEMU of its own): its messages in a file (for
// the pty it names), its exit status. Killed and cleaned up at the end.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <optional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "tools/line/QemuRunner.h"

extern char **environ;

namespace peihost {

class HandStartedQemu {
 public:
  // Serial is the -serial argument; with Reboot a reset of the guest restarts the
  // firmware (no -no-reboot) instead of ending QEMU.
  HandStartedQemu(const std::string &Image, const std::string &Serial, bool Reboot = false) {
    Start(Image, Serial, Reboot);
  }
  // The serial line on a fresh Unix socket that QEMU waits on; Line() names it.
  explicit HandStartedQemu(const std::string &Image) {
    char Template[] = "/tmp/peihost-qemu-XXXXXX";
    if (!mkdtemp(Template)) {
      ADD_FAILURE() << "no directory for QEMU's socket";
      return;
    }
    Directory_ = Template;
    Socket_ = Directory_ + "/serial";
    Start(Image, "unix:" + Socket_ + ",server=on,wait=on", false);
  }
  ~HandStartedQemu() {
    if (Pid_ > 0 && !Ended_) kill(Pid_, SIGKILL);
    if (Pid_ > 0) Wait(std::chrono::seconds(10));
    if (!Log_.empty()) unlink(Log_.c_str());
    if (Directory_.empty()) return;
    unlink(Socket_.c_str());
    rmdir(Directory_.c_str());
  }
  HandStartedQemu(const HandStartedQemu &) = delete;
  HandStartedQemu &operator=(const HandStartedQemu &) = delete;

  bool Started() const { return Pid_ > 0; }
  std::string Line() const { return "unix:" + Socket_; }
  // QEMU's own words, for the pty it names.
  std::string Messages(const std::regex &Until, std::chrono::milliseconds Timeout) {
    auto Deadline = std::chrono::steady_clock::now() + Timeout;
    std::string Text;
    while (std::chrono::steady_clock::now() < Deadline) {
      Text.clear();
      if (FILE *File = std::fopen(Log_.c_str(), "r")) {
        char Buffer[1024];
        size_t Got;
        while ((Got = std::fread(Buffer, 1, sizeof Buffer, File)) > 0) Text.append(Buffer, Got);
        std::fclose(File);
      }
      if (std::regex_search(Text, Until)) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return Text;
  }
  std::optional<int> Wait(std::chrono::milliseconds Timeout) {
    auto Deadline = std::chrono::steady_clock::now() + Timeout;
    while (!Ended_ && std::chrono::steady_clock::now() < Deadline) {
      int Raw;
      if (waitpid(Pid_, &Raw, WNOHANG) == Pid_) {
        Ended_ = true;
        Status_ = WIFEXITED(Raw) ? WEXITSTATUS(Raw) : 128 + WTERMSIG(Raw);
      } else {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      }
    }
    return Ended_ ? std::optional<int>(Status_) : std::nullopt;
  }

 private:
  void Start(const std::string &Image, const std::string &Serial, bool Reboot) {
    Log_ = testing::TempDir() + "/qemu-" + std::to_string(getpid()) + "-" +
           std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()) + ".log";
    std::vector<std::string> Words = QemuCommandLine(PEI_QEMU, Image, Serial);
    if (Reboot) std::erase(Words, std::string("-no-reboot"));
    std::vector<char *> Argv;
    for (std::string &Word : Words) Argv.push_back(Word.data());
    Argv.push_back(nullptr);
    posix_spawn_file_actions_t Actions;
    posix_spawn_file_actions_init(&Actions);
    posix_spawn_file_actions_addopen(&Actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&Actions, 1, Log_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_adddup2(&Actions, 1, 2);
    if (posix_spawnp(&Pid_, Argv[0], &Actions, nullptr, Argv.data(), environ) != 0) {
      Pid_ = -1;
      ADD_FAILURE() << "no QEMU";
    }
    posix_spawn_file_actions_destroy(&Actions);
  }

  std::string Log_, Directory_, Socket_;
  pid_t Pid_ = -1;
  bool Ended_ = false;
  int Status_ = -1;
};

}  // namespace peihost
