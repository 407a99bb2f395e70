// peihost run and peihost term with real QEMU: the image's console on the
// person's terminal, keys to the firmware, QEMU's monitor one key away, and term
// on a QEMU that someone else started, through its socket and through its pty.
#include <gtest/gtest.h>

#include <regex>

#include "tests/helpers/HandStartedQemu.h"
#include "Jq.h"
#include "tests/helpers/PeihostProcess.h"
#include "tests/unit/tools/HelloImage.h"
#include "tools/line/QemuRunner.h"

namespace peihost {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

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
    size_t Seen = 0;
    for (size_t At = Run.Screen().find("\r> "); At != std::string::npos;
         At = Run.Screen().find("\r> ", At + 1))
      Seen++;
    for (; Prompts < Seen; Prompts++) Run.Type("go\r");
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
  EXPECT_EQ(Screen.find("\x1b[c"), std::string::npos) << "an identify query reached the screen";
  // The image run knows its modules from the start: the first line of the
  // register dump already names where the machine stopped.
  EXPECT_TRUE(std::regex_search(Screen, std::regex("\r\nCS  =     0x0010 EIP = 0x[0-9a-f]{8}  EC = "
                                                   "0x00000000  # CpuBreakpoint \\(platform/ia32/"
                                                   "Processor\\.cc:[0-9]+\\)\r\n")))
      << Screen;
}

TEST(PeihostRun, KeysReachTheFirmwareAndTheMonitorIsOneKeyAway) {
  if (!QemuInstalled()) GTEST_SKIP() << PEI_QEMU << " is not installed";
  const std::string Image = HelloImage();
  {
    PeihostProcess Run = PeihostProcess::OnTerminal({"run", "--image", Image, "--no-build"});
    ASSERT_TRUE(Run.WaitForScreen("hello\r\n", seconds(30))) << Run.Screen();
    Run.Type("ping");
    ASSERT_TRUE(Run.WaitForScreen("ping", seconds(20))) << Run.Screen();
    Run.Type("\x1dm");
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
    EXPECT_EQ(Screen.find("info status", Screen.find("[peihost term: back to the console]")),
              std::string::npos)
        << "monitor keys stayed off the serial line";
    EXPECT_NE(Screen.find("peihost run: the firmware reached the DXE IPL hand-off"),
              std::string::npos)
        << Screen;
  }
  {
    PeihostProcess Run = PeihostProcess::OnTerminal({"run", "--image", Image, "--no-build"});
    ASSERT_TRUE(Run.WaitForScreen("hello\r\n", seconds(30))) << Run.Screen();
    Run.Type("\x1dq");
    EXPECT_EQ(Run.Wait(seconds(30)), std::optional<int>(0));
    EXPECT_NE(Run.Screen().find("peihost run: quit; QEMU stopped"), std::string::npos)
        << Run.Screen();
  }
  unlink(Image.c_str());
}

// QEMU's own failure ends it with status 1, which is also what a firmware that
// writes 0 to the debug-exit port gives: what QEMU said tells them apart.
TEST(PeihostRun, TellsQemusOwnFailureFromTheFirmwares) {
  if (!QemuInstalled()) GTEST_SKIP() << PEI_QEMU << " is not installed";
  const std::string NoImage = testing::TempDir() + "/not-an-image-" + std::to_string(getpid());
  {
    std::FILE *File = std::fopen(NoImage.c_str(), "w");
    ASSERT_NE(File, nullptr);
    std::fputs("a text file, not a flash image\n", File);
    std::fclose(File);
  }
  PeihostProcess Run = PeihostProcess::OnTerminal({"run", "--image", NoImage, "--no-build"});
  EXPECT_EQ(Run.Wait(seconds(60)), std::optional<int>(1)) << Run.Screen();
  const std::string &Screen = Run.Screen();
  EXPECT_NE(Screen.find("peihost run: QEMU failed (status 1), not the firmware:"),
            std::string::npos)
      << Screen;
  EXPECT_NE(Screen.find("could not load PC BIOS"), std::string::npos) << Screen;
  EXPECT_EQ(Screen.find("failure value"), std::string::npos) << Screen;
  EXPECT_EQ(Screen.find("waiting for connection"), std::string::npos) << Screen;
  unlink(NoImage.c_str());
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
  // One base throughout: every number a JSON number in decimal, none as hex text
  // outside the console's own lines.
  EXPECT_TRUE(JqHolds(Events,
                      "([.[] | del(.text) | .. | strings | select(test(\"^0x\"))] == []) and "
                      "([.[] | select(.event == \"perf\")] | length) > 0 and "
                      "all(.[] | select(.event == \"perf\"); (.start | type) == \"number\" and "
                      "(.end | type) == \"number\") and "
                      "all(.[] | select(.event == \"tsc_rate\"); (.ticks_per_ms | type) == "
                      "\"number\")",
                      true));
  EXPECT_NE(Log.Errors().find("  ended:             the line closed; QEMU exited with status 33 "
                              "(the DXE IPL stand-in reached a sound hand-off)\n"),
            std::string::npos)
      << Log.Errors();
}

TEST(PeihostTerm, AttachesToAQemuSocketAndToAQemuPty) {
  if (!QemuInstalled()) GTEST_SKIP() << PEI_QEMU << " is not installed";
  const std::string Image = HelloImage();
  {
    const std::string Socket = testing::TempDir() + "/term-qemu-" + std::to_string(getpid());
    unlink(Socket.c_str());
    HandStartedQemu Qemu(Image, "unix:" + Socket + ",server=on,wait=on");
    // term is retried while QEMU sets the socket up.
    PeihostProcess Term = PeihostProcess::OnTerminal({"term", "unix:" + Socket});
    ASSERT_TRUE(Term.WaitForScreen("hello\r\n", seconds(30))) << Term.Screen();
    Term.Type("abc");
    ASSERT_TRUE(Term.WaitForScreen("abc", seconds(20))) << Term.Screen();
    Term.Type("q");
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
    ASSERT_TRUE(std::regex_search(Said, Found, std::regex("/dev/pts/[0-9]+"))) << Said;
    PeihostProcess Term = PeihostProcess::OnTerminal({"term", Found.str()});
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
