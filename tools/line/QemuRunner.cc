/*
 * Starts QEMU as a child process, connects to its serial socket and keeps track of how it ended.
 * The constructor makes a private directory, spawns QEMU with its output going to a log there,
 * then alternates between checking that the child still lives and trying to connect. The
 * constructor, Wait and Stop learn of the exit through Reap, which records it in Status_, so a set
 * Status_ means the process id is spent. The log stays until the destructor, because Messages and
 * Errors read it afresh on each call.
 */
#include "tools/line/QemuRunner.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <thread>

#include "DebugExitPort.h"
#include "tools/base/FileIo.h"
#include "tools/base/ToolError.h"
#include "tools/line/PacedLine.h"

extern char **environ;

namespace peihost {

namespace {

using Clock = std::chrono::steady_clock;

// Follows the shell's convention: an exit with 33 gives 33, an end by SIGKILL (9) gives 128 + 9 =
// 137.
int StatusOf(int WaitStatus) {
  if (WIFEXITED(WaitStatus)) return WEXITSTATUS(WaitStatus);
  if (WIFSIGNALED(WaitStatus)) return 128 + WTERMSIG(WaitStatus);
  return 255;
}

// A socket path must fit sun_path (108 bytes); a long TMPDIR falls back to /tmp.
std::string PrivateDirectory() {
  const char *Base = std::getenv("TMPDIR");
  // The longest root kept is 63 bytes; with the 15 of "/peihost-XXXXXX" and the 8 of "/monitor"
  // that makes 86, which fits with its closing zero.
  std::string Root = Base && *Base && std::strlen(Base) < 64 ? Base : "/tmp";
  std::string Template = Root + "/peihost-XXXXXX";
  // mkdtemp writes the name it chose over the X's, so it needs a writable copy that ends in a zero
  // byte.
  std::vector<char> Path(Template.begin(), Template.end());
  Path.push_back(0);
  if (!mkdtemp(Path.data()))
    throw ToolError(Root + ": cannot make a private directory: " + std::strerror(errno));
  return Path.data();
}

// The caller has to wait for the returned process. With LogPath the child reads nothing and both
// its outputs go to that file; with null it keeps the caller's streams.
pid_t Spawn(const std::vector<std::string> &Command, const std::string *LogPath) {
  std::vector<char *> Argv;
  // The pointers lead into Command's own strings, which must stay unchanged until the spawn call
  // has returned.
  for (const std::string &Word : Command) Argv.push_back(const_cast<char *>(Word.c_str()));
  Argv.push_back(nullptr);
  posix_spawn_file_actions_t Actions;
  posix_spawn_file_actions_init(&Actions);
  if (LogPath) {
    posix_spawn_file_actions_addopen(&Actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&Actions, 1, LogPath->c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
    // The actions run in the order they were added: descriptor 1 must already be the log when 2
    // becomes its copy.
    posix_spawn_file_actions_adddup2(&Actions, 1, 2);
  }
  pid_t Pid;
  // The error comes back as the return value, not in errno. The program is looked up in PATH when
  // its name has no slash.
  int Error = posix_spawnp(&Pid, Argv[0], &Actions, nullptr, Argv.data(), environ);
  posix_spawn_file_actions_destroy(&Actions);
  if (Error) throw ToolError(Command[0] + ": cannot be started: " + std::strerror(Error));
  return Pid;
}

}  // namespace

std::vector<std::string> QemuCommandLine(const std::string &Binary, const std::string &Image,
                                         const std::string &Serial, const BoardDescription &Board) {
  char DebugExit[64];
  std::snprintf(DebugExit, sizeof DebugExit, "isa-debug-exit,iobase=0x%x,iosize=0x%02x",
                DEBUG_EXIT_PORT, DEBUG_EXIT_PORT_SIZE);
  std::vector<std::string> Line = {Binary};
  Line.insert(Line.end(), Board.QemuMachine.begin(), Board.QemuMachine.end());
  Line.insert(Line.end(),
              {"-bios", Image, "-display", "none", "-serial", Serial, "-device", DebugExit});
  Line.insert(Line.end(), Board.QemuSettings.begin(), Board.QemuSettings.end());
  return Line;
}

QemuMachine::QemuMachine(const std::string &Binary, const std::string &Image,
                         const QemuSetup &Setup) {
  struct stat Info;
  // Checked before anything is created or started, so a wrong path leaves no directory or process
  // behind.
  if (stat(Image.c_str(), &Info) != 0) throw ToolError(Image + ": no such image");
  Directory_ = PrivateDirectory();
  std::string Socket = Directory_ + "/serial";
  std::vector<std::string> Command =
      QemuCommandLine(Binary, Image, "unix:" + Socket + ",server=on,wait=on");
  if (Setup.Monitor) {
    MonitorPath_ = Directory_ + "/monitor";
    Command.insert(Command.end(), {"-monitor", "unix:" + MonitorPath_ + ",server=on,wait=off"});
  }
  Command.insert(Command.end(), Setup.ExtraArguments.begin(), Setup.ExtraArguments.end());
  std::string Log = Directory_ + "/qemu.log";
  Pid_ = Spawn(Command, &Log);
  // QEMU listens once it has set the machine up; it may also fail before that.
  auto Deadline = Clock::now() + std::chrono::seconds(20);
  // Looking at the child first in each round reports a QEMU that failed early at once, with its
  // messages, instead of after 20 seconds. The short connect timeout is what brings the loop back
  // to that check.
  while (true) {
    if (Reap(false))
      throw ToolError("QEMU ended before the serial line was connected (status " +
                      std::to_string(*Status_) + "): " + Messages());
    try {
      std::unique_ptr<Transport> Line = TransportConnectUnix(Socket, Milliseconds(100));
      if (Setup.Baud) Line = std::make_unique<PacedLine>(std::move(Line), Setup.Baud);
      Serial_ = SerialClient(std::move(Line));
      return;
    } catch (const ToolError &) {
      if (Clock::now() >= Deadline) {
        // The destructor does not run when the constructor throws, so QEMU has to be ended here.
        // Its log is read afterwards and includes what it wrote on the way out.
        Stop();
        throw ToolError("QEMU did not open its serial line: " + Messages());
      }
    }
  }
}

QemuMachine::~QemuMachine() {
  if (Pid_ > 0 && !Status_) Stop();
  if (!Directory_.empty()) {
    // rmdir removes only an empty directory, so each file made in it has to be unlinked first; a
    // new one needs its line here.
    unlink((Directory_ + "/serial").c_str());
    if (!MonitorPath_.empty()) unlink(MonitorPath_.c_str());
    unlink((Directory_ + "/qemu.log").c_str());
    rmdir(Directory_.c_str());
  }
}

// True once the child has ended. A child can be waited for successfully just once, so the first
// success is recorded and later calls answer from Status_. Without Block, waitpid gives 0 for a
// child that still runs, which returns false.
bool QemuMachine::Reap(bool Block) {
  if (Status_) return true;
  int WaitStatus;
  pid_t Done;
  do Done = waitpid(Pid_, &WaitStatus, Block ? 0 : WNOHANG);
  while (Done < 0 && errno == EINTR);
  if (Done != Pid_) return false;
  Status_ = StatusOf(WaitStatus);
  if (WIFSIGNALED(WaitStatus)) KilledBy_ = WTERMSIG(WaitStatus);
  return true;
}

std::optional<int> QemuMachine::Wait(Milliseconds Timeout) {
  auto Deadline = Clock::now() + Timeout;
  // Once the line has closed Poll returns false immediately, and the sleep keeps the loop from
  // spinning until the process itself is gone.
  while (!Reap(false)) {
    if (Clock::now() >= Deadline) return std::nullopt;
    // Keep draining the line so that QEMU never blocks on a full socket.
    if (!Serial_.Poll(Milliseconds(10))) std::this_thread::sleep_for(Milliseconds(10));
  }
  // The last bytes may still sit in the socket after QEMU has exited; this moves them into
  // Received().
  Serial_.ReadUntilClosed(Milliseconds(200));
  return Status_;
}

// Can be called again after the end: it then returns the recorded status and sends no signal to a
// process id that may have been reused.
int QemuMachine::Stop() {
  if (Reap(false)) return *Status_;
  kill(Pid_, SIGTERM);
  auto Deadline = Clock::now() + std::chrono::seconds(3);
  while (!Reap(false) && Clock::now() < Deadline) std::this_thread::sleep_for(Milliseconds(10));
  if (!Status_) {
    // SIGKILL cannot be caught or ignored, so this wait may block. It also fills Status_, which
    // the return below dereferences.
    kill(Pid_, SIGKILL);
    Reap(true);
  }
  return *Status_;
}

// A log that cannot be read gives an empty text, so an error being put together from it still gets
// thrown with its own words.
std::string QemuMachine::Messages() const {
  try {
    Bytes Log = FileRead(Directory_ + "/qemu.log");
    return std::string(Log.begin(), Log.end());
  } catch (const ToolError &) {
    return "";
  }
}

std::string QemuMachine::Errors() const {
  std::string Errors;
  std::istringstream Lines(Messages());
  for (std::string Line; std::getline(Lines, Line);)
    if (!Line.empty() && Line.find(": info: ") == std::string::npos &&
        Line.find("warning: ") == std::string::npos)
      Errors += Line + "\n";
  return Errors;
}

int ProcessRun(const std::vector<std::string> &Command) {
  pid_t Pid = Spawn(Command, nullptr);
  int WaitStatus;
  pid_t Done;
  do Done = waitpid(Pid, &WaitStatus, 0);
  while (Done < 0 && errno == EINTR);
  return StatusOf(WaitStatus);
}

}  // namespace peihost
