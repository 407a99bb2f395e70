// A QEMU started by hand on an image, as a person starts one for a board's line:
// its serial line on a fresh Unix socket (QEMU waits for the first client) that a
// tool is given as LINE, with no QEMU of its own. Killed and cleaned up at the end.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "tools/line/QemuRunner.h"

class HandStartedQemu {
 public:
  HandStartedQemu(const std::string &Qemu, const std::string &Image) {
    char Template[] = "/tmp/peihost-qemu-XXXXXX";
    if (!mkdtemp(Template)) return;
    Directory_ = Template;
    Socket_ = Directory_ + "/serial";
    std::vector<std::string> Words =
        peihost::QemuCommandLine(Qemu, Image, "unix:" + Socket_ + ",server=on,wait=on");
    std::vector<char *> Argv;
    for (std::string &Word : Words) Argv.push_back(Word.data());
    Argv.push_back(nullptr);
    posix_spawn_file_actions_t Actions;
    posix_spawn_file_actions_init(&Actions);
    posix_spawn_file_actions_addopen(&Actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(&Actions, 1, 2);
    if (posix_spawnp(&Pid_, Argv[0], &Actions, nullptr, Argv.data(), environ) != 0) Pid_ = -1;
    posix_spawn_file_actions_destroy(&Actions);
  }
  ~HandStartedQemu() {
    if (Pid_ > 0) {
      kill(Pid_, SIGKILL);
      waitpid(Pid_, nullptr, 0);
    }
    if (Directory_.empty()) return;
    unlink(Socket_.c_str());
    rmdir(Directory_.c_str());
  }
  HandStartedQemu(const HandStartedQemu &) = delete;
  HandStartedQemu &operator=(const HandStartedQemu &) = delete;

  bool Started() const { return Pid_ > 0; }
  std::string Line() const { return "unix:" + Socket_; }

 private:
  std::string Directory_, Socket_;
  pid_t Pid_ = -1;
};
