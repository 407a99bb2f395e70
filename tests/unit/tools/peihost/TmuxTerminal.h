// A command on a real terminal, as a person runs it: a tmux server of the test's
// own (its socket in a private directory) with one pane running the command. Keys
// go in with send-keys, the screen comes back with capture-pane (the whole
// history, wrapped lines joined), and the pane stays after the command exits. The
// command runs under a shell that leaves its exit status in a file: tmux can mark
// a pane dead before it has the status.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <optional>
#include <string>
#include <thread>
#include <vector>

extern char **environ;

namespace peihost {

class TmuxTerminal {
 public:
  using Clock = std::chrono::steady_clock;

  static bool Installed() { return system("command -v tmux >/dev/null") == 0; }

  explicit TmuxTerminal(const std::vector<std::string> &Command) {
    char Template[] = "/tmp/peihost-tmux-XXXXXX";
    Directory_ = mkdtemp(Template);
    Socket_ = Directory_ + "/socket";
    const std::string Config = Directory_ + "/tmux.conf";
    if (FILE *File = std::fopen(Config.c_str(), "w")) {
      std::fputs("set -g remain-on-exit on\nset -g history-limit 100000\n", File);
      std::fclose(File);
    }
    StatusPath_ = Directory_ + "/status";
    // The status goes in whole or not at all.
    const std::string Shell =
        "\"$@\"; echo $? >" + StatusPath_ + ".new && mv " + StatusPath_ + ".new " + StatusPath_;
    std::vector<std::string> Words = {"-f", Config, "new-session", "-d", "-x",  "120", "-y",
                                      "40", "--",   "/bin/sh",     "-c", Shell, "sh"};
    Words.insert(Words.end(), Command.begin(), Command.end());
    if (Tmux(Words) != 0) ADD_FAILURE() << "tmux cannot start the command";
  }
  ~TmuxTerminal() {
    Tmux({"kill-server"});
    unlink((Directory_ + "/tmux.conf").c_str());
    unlink(StatusPath_.c_str());
    unlink((StatusPath_ + ".new").c_str());
    unlink(Socket_.c_str());
    rmdir(Directory_.c_str());
  }
  TmuxTerminal(const TmuxTerminal &) = delete;
  TmuxTerminal &operator=(const TmuxTerminal &) = delete;

  // Types Text as it is, then Enter.
  void TypeLine(const std::string &Text) {
    Tmux({"send-keys", "-l", "--", Text});
    Tmux({"send-keys", "Enter"});
  }
  // The screen with its history, as the terminal shows it.
  std::string Screen() {
    std::string Text;
    Tmux({"capture-pane", "-p", "-J", "-S", "-"}, &Text);
    return Text;
  }
  // Keys by tmux's names ("C-]", "Up", "BSpace"), one after another.
  void Keys(const std::vector<std::string> &Names) {
    std::vector<std::string> Words = {"send-keys"};
    Words.insert(Words.end(), Names.begin(), Names.end());
    Tmux(Words);
  }
  // True once the screen shows Text Times times, within Timeout.
  bool WaitForScreen(const std::string &Text, std::chrono::milliseconds Timeout, size_t Times = 1) {
    const auto Deadline = Clock::now() + Timeout;
    while (true) {
      const std::string Shown = Screen();
      size_t Found = 0;
      for (size_t At = Shown.find(Text); At != std::string::npos; At = Shown.find(Text, At + 1))
        Found++;
      if (Found >= Times) return true;
      if (Clock::now() >= Deadline) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  }
  // The command's exit status once it has exited within Timeout.
  std::optional<int> Wait(std::chrono::milliseconds Timeout) {
    const auto Deadline = Clock::now() + Timeout;
    while (true) {
      if (FILE *File = std::fopen(StatusPath_.c_str(), "r")) {
        int Status = -1;
        const bool Read = std::fscanf(File, "%d", &Status) == 1;
        std::fclose(File);
        if (Read) return Status;
      }
      if (Clock::now() >= Deadline) return std::nullopt;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  }

 private:
  // Runs tmux on this terminal's server; its standard output into Out when given.
  int Tmux(const std::vector<std::string> &Arguments, std::string *Out = nullptr) {
    std::vector<std::string> Words = {"tmux", "-S", Socket_};
    Words.insert(Words.end(), Arguments.begin(), Arguments.end());
    std::vector<char *> Argv;
    for (std::string &Word : Words) Argv.push_back(Word.data());
    Argv.push_back(nullptr);
    int Pipe[2];
    if (pipe2(Pipe, O_CLOEXEC) != 0) return -1;
    posix_spawn_file_actions_t Actions;
    posix_spawn_file_actions_init(&Actions);
    posix_spawn_file_actions_addopen(&Actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&Actions, Pipe[1], 1);
    pid_t Pid;
    const int Spawned = posix_spawnp(&Pid, "tmux", &Actions, nullptr, Argv.data(), environ);
    posix_spawn_file_actions_destroy(&Actions);
    close(Pipe[1]);
    char Buffer[65536];
    for (ssize_t Got; (Got = read(Pipe[0], Buffer, sizeof Buffer)) > 0;)
      if (Out) Out->append(Buffer, (size_t)Got);
    close(Pipe[0]);
    if (Spawned != 0) return -1;
    int Raw;
    while (waitpid(Pid, &Raw, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(Raw) ? WEXITSTATUS(Raw) : -1;
  }

  std::string Directory_, Socket_, StatusPath_;
};

}  // namespace peihost
