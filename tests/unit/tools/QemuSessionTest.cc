// peihost run and peihost term with real QEMU: the image's console on the
// person's terminal, keys to the firmware, QEMU's monitor one key away, and term
// on a QEMU that someone else started, through its socket and through its pty.
#include <gtest/gtest.h>

#include <regex>

#include "HelloImage.h"
#include "PeihostProcess.h"
#include "tools/lib/QemuRunner.h"

namespace peihost {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

// Runs peihost as a child process against real QEMU and judges it by its screen, its output and
// its exit code. PeihostProcess gives the child a terminal or files, and the interactive tests
// wait for expected text before sending the keys that depend on it. HelloImage supplies a small
// firmware that echoes and ends on 'q', while the Q35 image provides full boots. HandStartedQemu
// owns a separate QEMU for the term test, so QEMU's exit status is checked apart from peihost's.
// Each test skips when the shell finds no QEMU.
bool QemuInstalled() { return system("command -v " PEI_QEMU " >/dev/null") == 0; }

TEST(PeihostRun, BootsTheImageWithItsConsoleOnThePersonsTerminal) {
  if (!QemuInstalled()) GTEST_SKIP() << PEI_QEMU << " is not installed";
  PeihostProcess Run = PeihostProcess::OnTerminal({"run", "--image", Q35_IMAGE_PATH, "--no-build"});
  // Every stop in the console (the agent stops at the bus-ratio assertion under
  // QEMU) is answered with go, until the boot reaches its hand-off report.
  size_t Prompts = 0;
  auto Deadline = std::chrono::steady_clock::now() + seconds(90);
  while (Run.Screen().find("end of hand-off report") == std::string::npos &&
         std::chrono::steady_clock::now() < Deadline) {
    // Each pass counts the prompts on the whole screen again, and Prompts remembers how many were
    // answered. With three seen and two answered, one go is typed, so no stop gets two.
    size_t Seen = 0;
    for (size_t At = Run.Screen().find("\r> "); At != std::string::npos;
         At = Run.Screen().find("\r> ", At + 1))
      Seen++;
    for (; Prompts < Seen; Prompts++) Run.Type("go\r");
    // The result is not used: a timeout merely leads back to the loop's own two conditions.
    Run.WaitForScreen("\r> ", milliseconds(200));
  }
  EXPECT_EQ(Run.Wait(seconds(30)), std::optional<int>(0)) << Run.Screen();
  const std::string &Screen = Run.Screen();
  EXPECT_NE(Screen.find("Ctrl-] q quits, Ctrl-] m switches to QEMU's monitor and back"),
            std::string::npos)
      << Screen;
  EXPECT_NE(Screen.find("hand-off report: hob-list=0x"), std::string::npos) << Screen;
  EXPECT_NE(Screen.find("peihost run: the firmware reached the DXE IPL hand-off"),
            std::string::npos)
      << Screen;
  // ESC [ c asks a terminal to identify itself, and a terminal that received it would send its
  // answer as if it were typed.
  EXPECT_EQ(Screen.find("\x1b[c"), std::string::npos) << "an identify query reached the screen";
}

TEST(PeihostRun, KeysReachTheFirmwareAndTheMonitorIsOneKeyAway) {
  if (!QemuInstalled()) GTEST_SKIP() << PEI_QEMU << " is not installed";
  const std::string Image = HelloImage();
  {
    PeihostProcess Run = PeihostProcess::OnTerminal({"run", "--image", Image, "--no-build"});
    ASSERT_TRUE(Run.WaitForScreen("hello\r\n", seconds(30))) << Run.Screen();
    Run.Type("ping");
    ASSERT_TRUE(Run.WaitForScreen("ping", seconds(20))) << Run.Screen();
    // 0x1D is Ctrl-]. The hex escape ends before the m because m is no hex digit; a letter from a
    // to f there would be absorbed into the number.
    Run.Type("\x1dm");
    // The monitor's prompt shows that the switch has happened; a command typed earlier could still
    // go to the firmware.
    ASSERT_TRUE(Run.WaitForScreen("(qemu)", seconds(20))) << Run.Screen();
    Run.Type("info status\r");
    ASSERT_TRUE(Run.WaitForScreen("VM status: running", seconds(20))) << Run.Screen();
    Run.Type("\x1dm");
    ASSERT_TRUE(Run.WaitForScreen("[peihost term: back to the console]", seconds(20)))
        << Run.Screen();
    Run.Type("xq");  // the fixture echoes x, and q ends the run with 0x10
    EXPECT_EQ(Run.Wait(seconds(30)), std::optional<int>(0)) << Run.Screen();
    const std::string &Screen = Run.Screen();
    EXPECT_NE(Screen.find("xq"), std::string::npos) << Screen;
    // The command may stand on the screen from the monitor's own echo, so the search begins at the
    // note that the console is back.
    EXPECT_EQ(Screen.find("info status", Screen.find("[peihost term: back to the console]")),
              std::string::npos)
        << "monitor keys stayed off the serial line";
    EXPECT_NE(Screen.find("peihost run: the firmware reached the DXE IPL hand-off"),
              std::string::npos)
        << Screen;
  }
  {
    // The q above ended the first run, so quitting from the keyboard needs a new one. Here peihost
    // stops QEMU itself and still exits with 0.
    PeihostProcess Run = PeihostProcess::OnTerminal({"run", "--image", Image, "--no-build"});
    ASSERT_TRUE(Run.WaitForScreen("hello\r\n", seconds(30))) << Run.Screen();
    Run.Type("\x1dq");
    EXPECT_EQ(Run.Wait(seconds(30)), std::optional<int>(0));
    EXPECT_NE(Run.Screen().find("peihost run: quit; QEMU stopped"), std::string::npos)
        << Run.Screen();
  }
  unlink(Image.c_str());
}

TEST(PeihostLog, ReadsARealBootToItsHandOff) {
  if (!QemuInstalled()) GTEST_SKIP() << PEI_QEMU << " is not installed";
  // --resume lets every stop in the console go on.
  PeihostProcess Log = PeihostProcess::WithFiles({"log", "--resume", "--image", Q35_IMAGE_PATH});
  EXPECT_EQ(Log.Wait(seconds(90)), std::optional<int>(0)) << Log.Errors();
  const std::string Events = Log.Output();
  EXPECT_NE(Events.find("\"event\":\"text\",\"text\":\"end of hand-off report: status=0x10\"}"),
            std::string::npos)
      << Events;
  EXPECT_NE(Events.find("\"event\":\"end\",\"text\":\"the line closed; QEMU exited with status 33 "
                        "(the DXE IPL stand-in reached a sound hand-off)\"}"),
            std::string::npos)
      << Events;
  // The end is checked twice: as a JSON event in the output, and as a readable summary line on the
  // error stream.
  EXPECT_NE(Log.Errors().find("  ended:             the line closed; QEMU exited with status 33 "
                              "(the DXE IPL stand-in reached a sound hand-off)\n"),
            std::string::npos)
      << Log.Errors();
}

// QEMU started by hand, the way the README shows, with term attached to it.
class HandStartedQemu {
 public:
  HandStartedQemu(const std::string &Image, const std::string &Serial) {
    Log_ = testing::TempDir() + "/qemu-" + std::to_string(getpid()) + ".log";
    std::vector<std::string> Words = QemuCommandLine(PEI_QEMU, Image, Serial);
    std::vector<char *> Argv;
    // Argv points into the strings of Words, so Words must stay unchanged and alive until the
    // spawn. The null pointer added below ends the list, as posix_spawnp requires.
    for (std::string &Word : Words) Argv.push_back(Word.data());
    Argv.push_back(nullptr);
    posix_spawn_file_actions_t Actions;
    posix_spawn_file_actions_init(&Actions);
    posix_spawn_file_actions_addopen(&Actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&Actions, 1, Log_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // The actions run in the order they were added, so descriptor 1 is already the log when 2 is
    // made a copy of it.
    posix_spawn_file_actions_adddup2(&Actions, 1, 2);
    if (posix_spawnp(&Pid_, Argv[0], &Actions, nullptr, Argv.data(), environ) != 0)
      ADD_FAILURE() << "no QEMU";
    posix_spawn_file_actions_destroy(&Actions);
  }
  ~HandStartedQemu() {
    // Once Wait has reaped the child, its process number may belong to another process, so the
    // signal is sent only before that.
    if (!Ended_) kill(Pid_, SIGKILL);
    // Reaps the killed child so that no zombie remains; it returns at once if the end was already
    // recorded.
    Wait(seconds(10));
    unlink(Log_.c_str());
  }
  // QEMU's own words, for the pty it names.
  std::string Messages(const std::regex &Until, std::chrono::milliseconds Timeout) {
    auto Deadline = std::chrono::steady_clock::now() + Timeout;
    std::string Text;
    while (std::chrono::steady_clock::now() < Deadline) {
      // The log is read from its start each time, so the old text is dropped first. On a timeout
      // the caller gets the last text read, matching or not, and has to search it again.
      Text.clear();
      if (FILE *File = std::fopen(Log_.c_str(), "r")) {
        char Buffer[1024];
        size_t Got;
        while ((Got = std::fread(Buffer, 1, sizeof Buffer, File)) > 0) Text.append(Buffer, Got);
        std::fclose(File);
      }
      if (std::regex_search(Text, Until)) break;
      std::this_thread::sleep_for(milliseconds(20));
    }
    return Text;
  }
  // Polls without blocking, so the timeout holds, and gives nullopt while QEMU still runs. The
  // status is kept, so later calls return it again. Death by a signal is reported as 128 plus its
  // number: SIGKILL, 9, gives 137.
  std::optional<int> Wait(std::chrono::milliseconds Timeout) {
    auto Deadline = std::chrono::steady_clock::now() + Timeout;
    while (!Ended_ && std::chrono::steady_clock::now() < Deadline) {
      int Raw;
      if (waitpid(Pid_, &Raw, WNOHANG) == Pid_) {
        Ended_ = true;
        Status_ = WIFEXITED(Raw) ? WEXITSTATUS(Raw) : 128 + WTERMSIG(Raw);
      } else {
        std::this_thread::sleep_for(milliseconds(10));
      }
    }
    return Ended_ ? std::optional<int>(Status_) : std::nullopt;
  }

 private:
  std::string Log_;
  pid_t Pid_ = -1;
  bool Ended_ = false;
  int Status_ = -1;
};

TEST(PeihostTerm, AttachesToAQemuSocketAndToAQemuPty) {
  if (!QemuInstalled()) GTEST_SKIP() << PEI_QEMU << " is not installed";
  const std::string Image = HelloImage();
  {
    const std::string Socket = testing::TempDir() + "/term-qemu-" + std::to_string(getpid());
    unlink(Socket.c_str());
    // With wait=on QEMU holds the guest back until a client connects, so the greeting cannot be
    // sent before term is there to show it.
    HandStartedQemu Qemu(Image, "unix:" + Socket + ",server=on,wait=on");
    // term is retried while QEMU sets the socket up.
    PeihostProcess Term = PeihostProcess::OnTerminal({"term", "unix:" + Socket});
    ASSERT_TRUE(Term.WaitForScreen("hello\r\n", seconds(30))) << Term.Screen();
    Term.Type("abc");
    ASSERT_TRUE(Term.WaitForScreen("abc", seconds(20))) << Term.Screen();
    Term.Type("q");
    // isa-debug-exit turns the written value into twice the value plus one: 0x10 gives 33.
    EXPECT_EQ(Qemu.Wait(seconds(30)), std::optional<int>(QemuDebugExitStatus(0x10)));
    EXPECT_EQ(Term.Wait(seconds(10)), std::optional<int>(0));
    EXPECT_NE(Term.Screen().find("peihost term: the line closed"), std::string::npos)
        << Term.Screen();
    unlink(Socket.c_str());
  }
  {
    HandStartedQemu Qemu(Image, "pty");
    std::smatch Found;
    const std::string Said = Qemu.Messages(std::regex("/dev/pts/[0-9]+"), seconds(30));
    // Found refers into Said, so Said has to be a named string that outlives it. The search also
    // catches a timeout in Messages.
    ASSERT_TRUE(std::regex_search(Said, Found, std::regex("/dev/pts/[0-9]+"))) << Said;
    PeihostProcess Term = PeihostProcess::OnTerminal({"term", Found.str()});
    // Waits for term's own notice instead of the greeting, which QEMU may have dropped before term
    // opened the pty.
    ASSERT_TRUE(Term.WaitForScreen("Ctrl-] q quits", seconds(10))) << Term.Screen();
    // QEMU drops output until it notices a reader on the pty; what is typed waits
    // in the pty meanwhile, so the echo proves both ways.
    Term.Type("@#");
    ASSERT_TRUE(Term.WaitForScreen("@#", seconds(30))) << Term.Screen();
    Term.Type("q");
    EXPECT_EQ(Qemu.Wait(seconds(30)), std::optional<int>(QemuDebugExitStatus(0x10)));
    EXPECT_EQ(Term.Wait(seconds(10)), std::optional<int>(0)) << Term.Screen();
  }
  unlink(Image.c_str());
}

}  // namespace
}  // namespace peihost
