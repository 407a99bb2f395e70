// A peihost command run by a test the way a person runs it: on a terminal of its
// own (a pty whose far side the test reads as the screen and types into), or with
// its standard output and error in files. Another program (GDB) runs the same
// way; on its terminal it leads a session of its own, so that a Ctrl-C typed there
// is its SIGINT, as a person's is.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <optional>
#include <string>
#include <thread>
#include <vector>

extern char **environ;

namespace peihost {

class PeihostProcess {
 public:
  using Clock = std::chrono::steady_clock;

  // On a pty: standard input, output and error all on it; with ErrorsInFile,
  // standard error into a file instead (Errors()), so that what the screen shows
  // is the command's standard output alone.
  static PeihostProcess OnTerminal(const std::vector<std::string> &Arguments,
                                   bool ErrorsInFile = false) {
    return Terminal(Prefixed(Arguments), false, {24, 80, 0, 0}, ErrorsInFile);
  }
  // Command (a program found on PATH, and its arguments) on a terminal of its own:
  // it leads a new session whose controlling terminal the pty is.
  static PeihostProcess ProgramOnTerminal(const std::vector<std::string> &Command) {
    return Terminal(Command, true, {60, 200, 0, 0});
  }
  // Standard input from Input (/dev/null unless given); output and error into
  // files under the test's temporary directory.
  static PeihostProcess WithFiles(const std::vector<std::string> &Arguments,
                                  const std::string &Input = "/dev/null") {
    return Files(Prefixed(Arguments), Input);
  }
  static PeihostProcess ProgramWithFiles(const std::vector<std::string> &Command) {
    return Files(Command, "/dev/null");
  }

  static PeihostProcess Files(const std::vector<std::string> &Command, const std::string &Input) {
    PeihostProcess Child;
    const std::string Base = testing::TempDir() + "/peihost-" + std::to_string(getpid()) + "-" +
                             std::to_string(Clock::now().time_since_epoch().count());
    Child.OutPath_ = Base + ".out";
    Child.ErrPath_ = Base + ".err";
    posix_spawn_file_actions_t Actions;
    posix_spawn_file_actions_init(&Actions);
    posix_spawn_file_actions_addopen(&Actions, 0, Input.c_str(), O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&Actions, 1, Child.OutPath_.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&Actions, 2, Child.ErrPath_.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0600);
    Child.Start(Command, &Actions, nullptr);
    posix_spawn_file_actions_destroy(&Actions);
    return Child;
  }

  PeihostProcess(PeihostProcess &&Other) noexcept { *this = std::move(Other); }
  PeihostProcess &operator=(PeihostProcess &&Other) noexcept {
    std::swap(Pid_, Other.Pid_);
    std::swap(Master_, Other.Master_);
    std::swap(Status_, Other.Status_);
    std::swap(Screen_, Other.Screen_);
    std::swap(Cursor_, Other.Cursor_);
    std::swap(Cooked_, Other.Cooked_);
    std::swap(OutPath_, Other.OutPath_);
    std::swap(ErrPath_, Other.ErrPath_);
    return *this;
  }
  ~PeihostProcess() {
    if (Pid_ > 0 && !Status_) {
      // SIGTERM first: peihost then stops the QEMU it started, which SIGKILL would
      // leave running on its own.
      kill(Pid_, SIGTERM);
      const auto Deadline = Clock::now() + std::chrono::seconds(5);
      while (waitpid(Pid_, nullptr, WNOHANG) != Pid_) {
        if (Clock::now() >= Deadline) {
          kill(Pid_, SIGKILL);
          waitpid(Pid_, nullptr, 0);
          break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      }
    }
    if (Master_ >= 0) close(Master_);
    if (!OutPath_.empty()) unlink(OutPath_.c_str());
    if (!ErrPath_.empty()) unlink(ErrPath_.c_str());
  }

  void Type(const std::string &Keys) {
    if (write(Master_, Keys.data(), Keys.size()) != (ssize_t)Keys.size())
      ADD_FAILURE() << "typing failed";
  }
  // Reads the screen until Text appears after what earlier waits took.
  bool WaitForScreen(const std::string &Text, std::chrono::milliseconds Timeout) {
    auto Deadline = Clock::now() + Timeout;
    while (true) {
      size_t Found = Screen_.find(Text, Cursor_);
      if (Found != std::string::npos) {
        Cursor_ = Found + Text.size();
        return true;
      }
      auto Left =
          std::chrono::duration_cast<std::chrono::milliseconds>(Deadline - Clock::now()).count();
      if (Left <= 0 || !ReadScreen((int)Left)) return false;
    }
  }
  const std::string &Screen() {
    while (ReadScreen(50)) {
    }
    return Screen_;
  }
  // The pty's mode as the child has set it (or left it).
  termios TerminalMode() const {
    termios Mode{};
    tcgetattr(Master_, &Mode);
    return Mode;
  }
  const termios &CookedMode() const { return Cooked_; }

  std::optional<int> Wait(std::chrono::milliseconds Timeout) {
    auto Deadline = Clock::now() + Timeout;
    while (!Status_) {
      int Raw;
      if (waitpid(Pid_, &Raw, WNOHANG) == Pid_) {
        Status_ = WIFEXITED(Raw) ? WEXITSTATUS(Raw) : 128 + WTERMSIG(Raw);
        break;
      }
      if (Clock::now() >= Deadline) return std::nullopt;
      if (Master_ < 0 || !ReadScreen(20))
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return Status_;
  }
  void Signal(int Number) { kill(Pid_, Number); }
  pid_t Pid() const { return Pid_; }

  std::string Output() const { return Slurp(OutPath_); }
  std::string Errors() const { return Slurp(ErrPath_); }

 private:
  PeihostProcess() = default;

  static std::vector<std::string> Prefixed(const std::vector<std::string> &Arguments) {
    std::vector<std::string> Words = {PEIHOST_BINARY};
    Words.insert(Words.end(), Arguments.begin(), Arguments.end());
    return Words;
  }
  static PeihostProcess Terminal(const std::vector<std::string> &Command, bool Session,
                                 winsize Size, bool ErrorsInFile = false) {
    PeihostProcess Child;
    int Slave;
    if (openpty(&Child.Master_, &Slave, nullptr, nullptr, &Size) != 0) {
      ADD_FAILURE() << "openpty failed";
      return Child;
    }
    fcntl(Child.Master_, F_SETFD, FD_CLOEXEC);
    tcgetattr(Slave, &Child.Cooked_);
    const std::string SlavePath = ttyname(Slave);
    posix_spawn_file_actions_t Actions;
    posix_spawn_file_actions_init(&Actions);
    posix_spawnattr_t Attributes;
    posix_spawnattr_init(&Attributes);
    if (Session) {
      // Opened after setsid, the pty becomes the session's controlling terminal.
      posix_spawnattr_setflags(&Attributes, POSIX_SPAWN_SETSID);
      posix_spawn_file_actions_addopen(&Actions, 0, SlavePath.c_str(), O_RDWR, 0);
      posix_spawn_file_actions_adddup2(&Actions, 0, 1);
      posix_spawn_file_actions_adddup2(&Actions, 0, 2);
    } else {
      for (int Stream = 0; Stream < 3; Stream++)
        posix_spawn_file_actions_adddup2(&Actions, Slave, Stream);
    }
    if (ErrorsInFile) {
      Child.ErrPath_ = testing::TempDir() + "/peihost-" + std::to_string(getpid()) + "-" +
                       std::to_string(Clock::now().time_since_epoch().count()) + ".err";
      posix_spawn_file_actions_addopen(&Actions, 2, Child.ErrPath_.c_str(),
                                       O_WRONLY | O_CREAT | O_TRUNC, 0600);
    }
    Child.Start(Command, &Actions, &Attributes);
    posix_spawnattr_destroy(&Attributes);
    posix_spawn_file_actions_destroy(&Actions);
    close(Slave);
    return Child;
  }
  void Start(std::vector<std::string> Words, posix_spawn_file_actions_t *Actions,
             posix_spawnattr_t *Attributes) {
    std::vector<char *> Argv;
    for (std::string &Word : Words) Argv.push_back(Word.data());
    Argv.push_back(nullptr);
    if (const int Error = posix_spawnp(&Pid_, Argv[0], Actions, Attributes, Argv.data(), environ))
      ADD_FAILURE() << "cannot start " << Words[0] << ": " << std::strerror(Error);
  }
  bool ReadScreen(int TimeoutMs) {
    if (Master_ < 0) return false;
    pollfd Wait{Master_, POLLIN, 0};
    if (poll(&Wait, 1, TimeoutMs) != 1) return false;
    char Buffer[4096];
    ssize_t Got = read(Master_, Buffer, sizeof Buffer);
    if (Got <= 0) return false;  // EIO: the child and everything it started have closed the pty
    Screen_.append(Buffer, (size_t)Got);
    return true;
  }
  static std::string Slurp(const std::string &Path) {
    std::string Text;
    int File = open(Path.c_str(), O_RDONLY);
    if (File < 0) return Text;
    char Buffer[4096];
    ssize_t Got;
    while ((Got = read(File, Buffer, sizeof Buffer)) > 0) Text.append(Buffer, (size_t)Got);
    close(File);
    return Text;
  }

  pid_t Pid_ = -1;
  int Master_ = -1;
  std::optional<int> Status_;
  std::string Screen_;
  size_t Cursor_ = 0;
  termios Cooked_{};
  std::string OutPath_, ErrPath_;
};

// A TCP port of the loopback interface that nothing listens on, for peihost gdb
// --listen.
inline int PeihostFreePort() {
  int Probe = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in Address{};
  Address.sin_family = AF_INET;
  Address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(Probe, reinterpret_cast<sockaddr *>(&Address), sizeof Address);
  socklen_t Length = sizeof Address;
  getsockname(Probe, reinterpret_cast<sockaddr *>(&Address), &Length);
  close(Probe);
  return ntohs(Address.sin_port);
}

}  // namespace peihost
