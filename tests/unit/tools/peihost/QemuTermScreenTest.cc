// peihost term on the real image in QEMU, on a real terminal in tmux, as a
// developer new to the project meets it: the first screen says, on a line of the
// host's own just above the prompt, why the agent stopped (the bus-ratio
// assertion), that go resumes and which key lists the commands; each back-trace
// frame ends with the function and a source line of the tree, after the
// firmware's own text, which the capture keeps as it came; Ctrl-] h lists the 40
// commands; imageat's answer is named too.
#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <sstream>

#include "tests/helpers/HandStartedQemu.h"
#include "TmuxTerminal.h"
#include "tools/peihost/session/ConsoleCommandList.h"

namespace peihost {
namespace {

using std::chrono::seconds;

constexpr int HAND_OFF_EXIT_STATUS = 33;

bool QemuInstalled() { return system("command -v " PEI_QEMU " >/dev/null") == 0; }

std::string Slurp(const std::string &Path) {
  std::ifstream File(Path, std::ios::binary);
  std::stringstream Text;
  Text << File.rdbuf();
  return Text.str();
}

std::vector<std::string> Lines(const std::string &Text) {
  std::vector<std::string> Out;
  std::istringstream In(Text);
  for (std::string Line; std::getline(In, Line);) Out.push_back(Line);
  return Out;
}

// The tree's source file, whole.
std::vector<std::string> Source(const std::string &File) {
  return Lines(Slurp(std::string(PEI_SOURCE_DIR) + "/" + File));
}

// The real image in a QEMU of its own, peihost term attached in tmux.
struct TermInTmux {
  TermInTmux()
      : Socket(testing::TempDir() + "/term-screen-" + std::to_string(getpid()) + "-" +
               std::to_string(std::chrono::steady_clock::now().time_since_epoch().count())),
        Capture(Socket + ".capture"),
        Qemu(Q35_IMAGE_PATH, "unix:" + Socket + ",server=on,wait=on"),
        Terminal({PEIHOST_BINARY, "term", "--capture", Capture, "unix:" + Socket}) {}
  ~TermInTmux() {
    unlink(Capture.c_str());
    unlink(Socket.c_str());
  }
  std::string Socket, Capture;
  HandStartedQemu Qemu;
  TmuxTerminal Terminal;
};

// A frame line as the screen shows it: the firmware's text, then the host's.
const std::regex FRAME(
    "(0x[0-9a-f]{8}: 0x[0-9a-f]{8} PeiCore 0x[0-9a-f]{8}\\+0x[0-9a-f]+\\+0x[0-9a-f]+)"
    "  # ([A-Za-z_][A-Za-z0-9_]*) \\(([^:()]+):([0-9]+)\\)");

TEST(PeihostTermScreen, TheFirstScreenExplainsTheStopAndNamesEveryFrame) {
  if (!QemuInstalled()) GTEST_SKIP() << PEI_QEMU << " is not installed";
  if (!TmuxTerminal::Installed()) GTEST_SKIP() << "tmux is not installed";
  TermInTmux Run;
  ASSERT_TRUE(Run.Terminal.WaitForScreen("go resumes", seconds(60))) << Run.Terminal.Screen();
  ASSERT_TRUE(Run.Terminal.WaitForScreen("\n> ", seconds(10))) << Run.Terminal.Screen();
  const std::vector<std::string> Screen = Lines(Run.Terminal.Screen());

  // The host's line stands alone, just above the prompt.
  size_t Prompt = Screen.size();
  while (Prompt > 0 && Screen[Prompt - 1].rfind("> ", 0) != 0) Prompt--;
  ASSERT_GE(Prompt, 2u) << Run.Terminal.Screen();
  const std::string &Host = Screen[Prompt - 2];
  EXPECT_EQ(Host.rfind("[peihost term: stopped at the PEI core's assertion that the bus ratio is "
                       "known in InitStatusCodeSupport (",
                       0),
            0u)
      << Host;
  for (const char *Words : {"StatusCodeServices.cc:", "MSR 0xCE reads 0", "go resumes",
                            "Ctrl-] h lists the console's commands]"})
    EXPECT_NE(Host.find(Words), std::string::npos) << Words << "\n" << Host;
  EXPECT_EQ(Screen[Prompt - 3], std::string(70, '=')) << "the firmware's last line before it";

  // Every frame of the PEI core named, with a line of the file that defines or
  // expands the function; the firmware's text before the host's, as captured.
  const std::string Captured = Slurp(Run.Capture);
  EXPECT_EQ(Captured.find("  # "), std::string::npos) << "the capture is the firmware's text";
  EXPECT_EQ(Captured.find("[peihost term"), std::string::npos);
  std::vector<std::string> Functions;
  for (const std::string &Line : Screen) {
    std::smatch Match;
    if (!std::regex_match(Line, Match, FRAME)) {
      EXPECT_EQ(Line.find(" PeiCore 0x"), std::string::npos) << "a frame not named: " << Line;
      continue;
    }
    EXPECT_NE(Captured.find(Match[1].str() + "\n"), std::string::npos) << Line;
    const std::string Function = Match[2], File = Match[3];
    const unsigned Number = (unsigned)std::stoul(Match[4]);
    const std::vector<std::string> Text = Source(File);
    ASSERT_GE(Text.size(), Number) << File << " has line " << Number;
    bool Named = false;
    for (const std::string &Each : Text) Named |= Each.find(Function + "(") != std::string::npos;
    EXPECT_TRUE(Named) << File << " holds " << Function;
    Functions.push_back(Function);
  }
  ASSERT_GE(Functions.size(), 5u) << Run.Terminal.Screen();
  EXPECT_EQ(Functions.front(), "CpuBreakpoint");
  for (const char *Frame : {"InitStatusCodeSupport", "PeiCoreMain", "DebugAgentStart"})
    EXPECT_NE(std::find(Functions.begin(), Functions.end(), Frame), Functions.end()) << Frame;
  EXPECT_EQ(Functions.back(), "_ModuleEntryPoint");

  Run.Terminal.TypeLine("go");
  EXPECT_EQ(Run.Qemu.Wait(seconds(60)), std::optional<int>(HAND_OFF_EXIT_STATUS))
      << Run.Terminal.Screen();
  EXPECT_EQ(Run.Terminal.Wait(seconds(10)), std::optional<int>(0)) << Run.Terminal.Screen();
}

TEST(PeihostTermScreen, CtrlBracketHListsTheCommandsAndImageatIsNamed) {
  if (!QemuInstalled()) GTEST_SKIP() << PEI_QEMU << " is not installed";
  if (!TmuxTerminal::Installed()) GTEST_SKIP() << "tmux is not installed";
  TermInTmux Run;
  ASSERT_TRUE(Run.Terminal.WaitForScreen("go resumes", seconds(60))) << Run.Terminal.Screen();
  Run.Terminal.Keys({"C-]", "h"});
  ASSERT_TRUE(Run.Terminal.WaitForScreen("the console's 40 commands", seconds(10)));
  ASSERT_TRUE(Run.Terminal.WaitForScreen(CONSOLE_COMMAND_HELP[39].Does, seconds(10)));
  const std::string Screen = Run.Terminal.Screen();
  const std::string List = Screen.substr(Screen.find("the console's 40 commands"));
  for (const ConsoleCommandHelp &Command : CONSOLE_COMMAND_HELP) {
    EXPECT_NE(List.find("\n  " + std::string(Command.Forms)), std::string::npos) << Command.Name;
    EXPECT_NE(List.find(Command.Does), std::string::npos) << Command.Name;
  }
  EXPECT_EQ(Slurp(Run.Capture).find(CONSOLE_COMMAND_HELP[0].Does), std::string::npos)
      << "the list is the host's, not the firmware's";

  // The console still takes what is typed: imageat of where the machine stopped.
  std::smatch Match;
  ASSERT_TRUE(std::regex_search(Screen, Match, std::regex("EIP = 0x([0-9a-f]{8})")));
  Run.Terminal.TypeLine("imageat(" + Match[1].str() + ")");
  // The frame's line shows the same, so the answer is waited for after the line typed.
  ASSERT_TRUE(Run.Terminal.WaitForScreen(")\nPeiCore 0x", seconds(10))) << Run.Terminal.Screen();
  ASSERT_TRUE(Run.Terminal.WaitForScreen("+0x324  # CpuBreakpoint (", seconds(10), 2))
      << Run.Terminal.Screen();
  const std::vector<std::string> Shown = Lines(Run.Terminal.Screen());
  EXPECT_NE(std::find_if(Shown.begin(), Shown.end(),
                         [](const std::string &Line) {
                           return Line.rfind("PeiCore 0x", 0) == 0 &&
                                  Line.find("  # CpuBreakpoint (platform/ia32/Processor.cc:") !=
                                      std::string::npos;
                         }),
            Shown.end())
      << Run.Terminal.Screen();
  Run.Terminal.TypeLine("go");
  EXPECT_EQ(Run.Qemu.Wait(seconds(60)), std::optional<int>(HAND_OFF_EXIT_STATUS));
}

}  // namespace
}  // namespace peihost
