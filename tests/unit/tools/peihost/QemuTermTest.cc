// peihost term on the real image, attached from reset to a QEMU started by hand,
// through a tap that records both directions of the line: the start-up's identify
// query answered so that the agent takes the terminal, the stop at the bus-ratio
// assertion with the console's whole first report, go to the hand-off; --break and
// the handshake's other host commands as term sends them; an answer that the
// agent's next probe takes late, whose follower must not spoil the console's line;
// and a machine that reboots under term on a real terminal in tmux, where the first
// key typed at the new boot's prompt must reach the console.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <regex>
#include <sstream>

#include "DebugAgentContext.h"
#include "tests/helpers/HandStartedQemu.h"
#include "LineTap.h"
#include "RomVersionBannerText.h"
#include "TmuxTerminal.h"
#include "tests/helpers/PeihostProcess.h"
#include "tools/image/module/Elf.h"

namespace peihost {
namespace {

using std::chrono::seconds;

constexpr int HAND_OFF_EXIT_STATUS = 33;  // the DXE IPL stand-in wrote 0x10
const std::string QUERY = "\x1b[c";
const std::string ANSWER = "\x1b[?1;2c";
const std::string LATER_TAIL = "\x1b\x1b\x05";  // after every answer but the first
const std::string EQUALS_LINE(70, '=');
const std::string EXCEPTION_LINE = "\nException 3 occurred\n";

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

size_t Count(const std::string &Text, const std::string &Part) {
  size_t Found = 0;
  for (size_t At = Text.find(Part); At != std::string::npos; At = Text.find(Part, At + 1)) Found++;
  return Found;
}

// The real image in a QEMU of its own, term on a pty attached through the tap,
// the console text as shown captured to a file.
class TermOnImage {
 public:
  explicit TermOnImage(std::vector<std::string> Options, LineTap::Mode Tapping = LineTap::PASS)
      : Socket_(testing::TempDir() + "/term-image-" + std::to_string(getpid()) + "-" +
                std::to_string(std::chrono::steady_clock::now().time_since_epoch().count())),
        Qemu(Q35_IMAGE_PATH, "unix:" + Socket_ + ",server=on,wait=on"),
        Tap(Socket_, Tapping),
        CapturePath(Socket_ + ".capture"),
        Term(Start(std::move(Options), CapturePath, Tap.Path())) {}
  ~TermOnImage() {
    unlink(CapturePath.c_str());
    unlink(Socket_.c_str());
  }

  // The console text term has shown so far, as the firmware sent it.
  std::string Shown() { return Slurp(CapturePath); }
  // Types a line at the next prompt.
  bool AtPrompt(const std::string &Line) {
    if (!Term.WaitForScreen("\r> ", seconds(60))) return false;
    Term.Type(Line + "\r");
    return true;
  }

 private:
  static PeihostProcess Start(std::vector<std::string> Options, const std::string &Capture,
                              const std::string &Line) {
    std::vector<std::string> Words = {"term", "--capture", Capture};
    Words.insert(Words.end(), Options.begin(), Options.end());
    Words.push_back("unix:" + Line);
    return PeihostProcess::OnTerminal(Words);
  }

  std::string Socket_;

 public:
  HandStartedQemu Qemu;
  LineTap Tap;
  std::string CapturePath;
  PeihostProcess Term;
};

// The functions of the PEI core that the back-trace's frames return into: the
// annotation's offset from the image base is the address the module was linked
// at (the core is linked at 0).
std::vector<std::string> FrameFunctions(const std::string &Report) {
  const ElfModule Core = ElfLoad(std::string(MODULES_DIR) + "/PeiCore.elf");
  const std::regex Frame("0x[0-9a-f]{8}: 0x[0-9a-f]{8} PeiCore 0x[0-9a-f]{8}\\+0x([0-9a-f]+)\\+.*");
  std::vector<std::string> Functions;
  for (const std::string &Line : Lines(Report)) {
    std::smatch Match;
    if (!std::regex_match(Line, Match, Frame)) continue;
    const uint32_t Offset = (uint32_t)std::stoul(Match[1], nullptr, 16);
    std::string Name = "?";
    for (const ElfSymbol &Symbol : Core.Symbols)
      if (Symbol.Size != 0 && Offset - Symbol.Value < Symbol.Size) Name = Symbol.Name;
    Functions.push_back(Name);
  }
  return Functions;
}

bool Has(const std::vector<std::string> &Names, const std::string &Name) {
  return std::find(Names.begin(), Names.end(), Name) != Names.end();
}

// The console's first report, from its exception line to the prompt, checked
// piece by piece; returns it.
std::string FirstReport(const std::string &Shown) {
  const size_t From = Shown.find(EXCEPTION_LINE);
  const size_t To = Shown.find("\r> ", From);
  if (From == std::string::npos || To == std::string::npos) {
    ADD_FAILURE() << "no stop in the console:\n" << Shown;
    return "";
  }
  const std::string Report = Shown.substr(From, To - From);
  const std::vector<std::string> Got = Lines(Report);
  // Exception line; '='; the register dump; '='; the back-trace; '='; banner; '=';
  // flags; '='.
  std::vector<size_t> Rules;
  for (size_t At = 0; At < Got.size(); At++)
    if (Got[At] == EQUALS_LINE) Rules.push_back(At);
  EXPECT_EQ(Rules.size(), 5u) << Report;
  if (Rules.size() != 5) return Report;
  EXPECT_EQ(Got[1], "Exception 3 occurred");
  EXPECT_EQ(Rules[0], 2u);
  EXPECT_TRUE(std::regex_match(Got[Rules[0] + 1],
                               std::regex("CS  =     0x0010 EIP = 0x[0-9a-f]{8}  EC = 0x00000000")))
      << Got[Rules[0] + 1];
  const std::string Dump = Report.substr(Report.find("CS  ="));
  for (const char *Register :
       {"EFL = 0x", "EAX = 0x", "EBX = 0x", "ECX = 0x", "EDX = 0x", "ESI = 0x", "EDI = 0x",
        "EBP = 0x", "ESP = 0x", "IDT = 0x", "GDT = 0x", "CR0 = 0x", "DR7 = 0x"})
    EXPECT_NE(Dump.find(Register), std::string::npos) << Register;
  EXPECT_GE(Rules[2] - Rules[1], 3u) << "a back-trace of two frames or more";
  EXPECT_EQ(std::vector<std::string>(Got.begin() + Rules[2] + 1, Got.begin() + Rules[3]),
            Lines(PEI_ROM_VERSION_BANNER_TEXT))
      << "the banner";
  EXPECT_EQ(Rules[4] - Rules[3], 2u);
  EXPECT_TRUE(std::regex_match(Got[Rules[3] + 1], std::regex("DebugFeatureFlags: 0x[0-9a-f]+")))
      << Got[Rules[3] + 1];
  EXPECT_EQ(Rules[4], Got.size() - 1) << "the prompt follows the last '=' line";
  return Report;
}

TEST(PeihostTermOnImage, FromResetTheHandshakeTakesTheTerminalAndTheConsoleShowsItsFirstReport) {
  if (!QemuInstalled()) GTEST_SKIP() << PEI_QEMU << " is not installed";
  TermOnImage Run({});
  ASSERT_TRUE(Run.Term.WaitForScreen("DebugFeatureFlags: 0x", seconds(60))) << Run.Term.Screen();
  ASSERT_TRUE(Run.Term.WaitForScreen("\r> ", seconds(60)));
  // One query: the start-up's probe took the answer, so the console had no need
  // to ask again; term sent the answer and nothing else.
  EXPECT_EQ(Count(Run.Tap.FromAgent(), QUERY), 1u);
  EXPECT_EQ(Run.Tap.FromTool(), ANSWER);
  EXPECT_EQ(Run.Term.Screen().find(QUERY), std::string::npos) << "the query stays off the screen";

  const std::string Report = FirstReport(Run.Shown());
  EXPECT_NE(Report.find("DebugFeatureFlags: 0x20\n"), std::string::npos)
      << "QEMU's LPC bridge fails the default's test: only the silicon debug bit";
  // The frames name the PEI core; the assertion stopped in the core's main
  // function, which runs as a callee of the agent's start-up.
  const std::vector<std::string> Frames = FrameFunctions(Report);
  ASSERT_GE(Frames.size(), 3u) << Report;
  EXPECT_EQ(Frames.front(), "CpuBreakpoint");
  EXPECT_TRUE(Has(Frames, "PeiCoreMain")) << Report;
  EXPECT_TRUE(Has(Frames, "DebugAgentStart")) << Report;
  EXPECT_EQ(Frames.back(), "_ModuleEntryPoint");

  Run.Term.Type("go\r");
  ASSERT_TRUE(Run.Term.WaitForScreen("end of hand-off report: status=0x10", seconds(60)))
      << Run.Term.Screen();
  EXPECT_EQ(Run.Qemu.Wait(seconds(30)), std::optional<int>(HAND_OFF_EXIT_STATUS));
  EXPECT_EQ(Run.Term.Wait(seconds(10)), std::optional<int>(0));
  EXPECT_NE(Run.Term.Screen().find("peihost term: the line closed"), std::string::npos);
  EXPECT_EQ(Run.Tap.FromTool(), ANSWER + "go\r");
  EXPECT_EQ(Count(Run.Shown(), EXCEPTION_LINE), 1u) << "one stop";
}

// The person's Backspace erases at the console: x, Backspace, rominfo runs
// rominfo. Ctrl-] Backspace sends DEL itself, which the console inserts like any
// other character, so that line matches no command.
TEST(PeihostTermOnImage, BackspaceErasesAtTheConsoleAndTheSessionKeySendsDel) {
  if (!QemuInstalled()) GTEST_SKIP() << PEI_QEMU << " is not installed";
  TermOnImage Run({});
  ASSERT_TRUE(Run.AtPrompt("x\x7frominfo")) << Run.Term.Screen();
  ASSERT_TRUE(Run.AtPrompt("\x1d\x7frominfo")) << Run.Term.Screen();
  ASSERT_TRUE(Run.AtPrompt("go")) << Run.Term.Screen();
  ASSERT_TRUE(Run.Term.WaitForScreen("end of hand-off report: status=0x10", seconds(60)))
      << Run.Term.Screen();
  EXPECT_EQ(Run.Qemu.Wait(seconds(30)), std::optional<int>(HAND_OFF_EXIT_STATUS));
  EXPECT_EQ(Run.Tap.FromTool(), ANSWER + "x\x08rominfo\r" + "\x7frominfo\r" + "go\r");
  const std::string Shown = Run.Shown();
  const std::string Banner = Lines(PEI_ROM_VERSION_BANNER_TEXT).front();
  EXPECT_EQ(Count(Shown, Banner), 2u) << "the first report's and rominfo's, once each\n" << Shown;
  EXPECT_NE(Shown.find("x\x08 \x08 \x08rominfo\n" + Banner), std::string::npos)
      << "the x erased on the line, then rominfo's banner\n"
      << Shown;
}

// --break: 'p' right after the answer; the agent stops in its own start-up, before
// the core has run (no POST code of the dispatcher yet), and go boots on through
// the bus-ratio stop to the hand-off.
TEST(PeihostTermOnImage, BreakStopsInTheAgentsStartUpAndGoBootsOn) {
  if (!QemuInstalled()) GTEST_SKIP() << PEI_QEMU << " is not installed";
  TermOnImage Run({"--break"});
  ASSERT_TRUE(Run.AtPrompt("go")) << Run.Term.Screen();
  const std::string First = Run.Shown();
  EXPECT_EQ(Run.Tap.FromTool().rfind(ANSWER + "p", 0), 0u) << Run.Tap.FromTool();
  const std::string Report = FirstReport(First);
  EXPECT_EQ(First.find("!0x"), std::string::npos) << "no POST code before the stop";
  const std::vector<std::string> Frames = FrameFunctions(Report);
  EXPECT_EQ(Frames,
            (std::vector<std::string>{"CpuBreakpoint", "DebugAgentStart", "_ModuleEntryPoint"}))
      << Report;

  // The bus-ratio stop: the exception line only, then the prompt.
  ASSERT_TRUE(Run.AtPrompt("go")) << Run.Term.Screen();
  ASSERT_TRUE(Run.Term.WaitForScreen("end of hand-off report: status=0x10", seconds(60)))
      << Run.Term.Screen();
  EXPECT_EQ(Run.Qemu.Wait(seconds(30)), std::optional<int>(HAND_OFF_EXIT_STATUS));
  const std::string Shown = Run.Shown();
  EXPECT_EQ(Count(Shown, EXCEPTION_LINE), 2u) << Shown;
  EXPECT_EQ(Count(Shown, EQUALS_LINE + "\n"), 5u) << "the report comes at the first stop only";
  EXPECT_NE(Shown.find("!0x1001ffff\n"), std::string::npos) << "the dispatcher ran after go";
}

// The handshake's host commands as term --handshake sends them, and what the agent
// made of each, read at the console: BELs for the further ones while a p or d
// waits, the port-80 watch in the agent's block (found below the IDT that the
// register dump shows), CMOS register 0x3D, and whether it stopped before the
// core.
TEST(PeihostTermOnImage, HandshakeCommandsReachTheAgent) {
  if (!QemuInstalled()) GTEST_SKIP() << PEI_QEMU << " is not installed";
  struct Case {
    const char *Keys;
    size_t Bels;
    uint32_t Watch;
    unsigned Cmos3D;
    bool StopsBeforeTheCore;
  };
  const unsigned QEMU_BOOT_ORDER = 0x12;          // what QEMU itself keeps in CMOS 0x3D
  constexpr uint32_t PRINT = PORT80_WATCH_PRINT;  // armed by the start-up
  constexpr uint32_t PRINT_PHASE = PORT80_WATCH_PRINT | PORT80_WATCH_PHASE;
  const Case Cases[] = {
      {"", 0, PRINT, QEMU_BOOT_ORDER, false},
      {"d", 0, PRINT_PHASE, QEMU_BOOT_ORDER, false},
      {"ppp", 2, PRINT, QEMU_BOOT_ORDER, true},
      {"pd", 1, PRINT, QEMU_BOOT_ORDER, true},
      {"dp", 1, PRINT_PHASE, QEMU_BOOT_ORDER, false},
      {"o", 0, PRINT, 'o', false},
      {"r", 0, PRINT, 'r', false},
  };

  for (const Case &C : Cases) {
    SCOPED_TRACE(std::string("--handshake ") + C.Keys);
    TermOnImage Run(*C.Keys ? std::vector<std::string>{"--handshake", C.Keys}
                            : std::vector<std::string>{});
    ASSERT_TRUE(Run.Term.WaitForScreen("IDT = 0x", seconds(60))) << Run.Term.Screen();
    ASSERT_TRUE(Run.Term.WaitForScreen("\r> ", seconds(60)));
    std::smatch Match;
    const std::string First = Run.Shown();
    ASSERT_TRUE(std::regex_search(First, Match, std::regex("IDT = 0x([0-9a-f]{8})/")));
    const uint32_t Watch = (uint32_t)std::stoul(Match[1], nullptr, 16) - DEBUG_AGENT_IDT_OFFSET +
                           offsetof(DEBUG_AGENT_CONTEXT, Port80Watch);
    char Line[64];
    std::snprintf(Line, sizeof Line, "dword(%x)", Watch);
    Run.Term.Type(std::string(Line) + "\r");
    ASSERT_TRUE(Run.AtPrompt("rtc(3d)"));
    ASSERT_TRUE(Run.AtPrompt("go"));
    if (C.StopsBeforeTheCore) {
      ASSERT_TRUE(Run.AtPrompt("go"));
    }
    ASSERT_TRUE(Run.Term.WaitForScreen("end of hand-off report: status=0x10", seconds(60)))
        << Run.Term.Screen();
    EXPECT_EQ(Run.Qemu.Wait(seconds(30)), std::optional<int>(HAND_OFF_EXIT_STATUS));

    EXPECT_EQ(Run.Tap.FromTool().rfind(ANSWER + C.Keys, 0), 0u);
    const std::string FromAgent = Run.Tap.FromAgent();
    EXPECT_EQ(Count(FromAgent.substr(0, FromAgent.find(EXCEPTION_LINE)), "\x07"), C.Bels);
    const std::string Shown = Run.Shown();
    char Expected[64];
    std::snprintf(Expected, sizeof Expected, "0x%08x: %08x \n", Watch, C.Watch);
    EXPECT_NE(Shown.find(Expected), std::string::npos) << Expected << Shown;
    std::snprintf(Expected, sizeof Expected, "0x0000003d: %02x \n", C.Cmos3D);
    EXPECT_NE(Shown.find(Expected), std::string::npos) << Expected;
    const std::vector<std::string> Frames = FrameFunctions(FirstReport(First));
    EXPECT_EQ(Has(Frames, "PeiCoreMain"), !C.StopsBeforeTheCore);
    // The watch goes on printing the dispatcher's codes; bit 0x10 alone stops
    // nothing while the start-up's print bit is set.
    EXPECT_EQ(Count(Shown, EXCEPTION_LINE), C.StopsBeforeTheCore ? 2u : 1u) << Shown;
    EXPECT_NE(Shown.find("!0x1001ffff\n"), std::string::npos);
  }
}

// The start-up's probe gives up before the answer comes (the tap holds it back);
// the console's probe at the bus-ratio stop then takes that late answer, and
// term's answer to the console's own query reaches the line editor. Its tail
// erases what the editor made of it, so the go typed next is read as go.
TEST(PeihostTermOnImage, AnAnswerTheAgentTookLateLeavesTheConsoleLineEmpty) {
  if (!QemuInstalled()) GTEST_SKIP() << PEI_QEMU << " is not installed";
  TermOnImage Run({}, LineTap::HOLD_FIRST_ANSWER);
  ASSERT_TRUE(Run.Term.WaitForScreen("DebugFeatureFlags: 0x", seconds(60))) << Run.Term.Screen();
  ASSERT_TRUE(Run.AtPrompt("go"));
  ASSERT_TRUE(Run.Term.WaitForScreen("end of hand-off report: status=0x10", seconds(60)))
      << Run.Term.Screen();
  EXPECT_EQ(Run.Qemu.Wait(seconds(30)), std::optional<int>(HAND_OFF_EXIT_STATUS));
  EXPECT_EQ(Count(Run.Tap.FromAgent(), QUERY), 2u);
  EXPECT_EQ(Run.Tap.FromTool(), ANSWER + ANSWER + LATER_TAIL + "go\r");
  const std::string Shown = Run.Shown();
  FirstReport(Shown);
  EXPECT_EQ(Shown.find("!0x1001ffff\n"), Shown.find("go\n") + 3) << "go resumed at once";
}

// Waits until Text has come Times times in the capture file (what term showed).
bool CapturedTimes(const std::string &Path, const std::string &Text, size_t Times,
                   std::chrono::seconds Timeout) {
  const auto Deadline = std::chrono::steady_clock::now() + Timeout;
  while (Count(Slurp(Path), Text) < Times) {
    if (std::chrono::steady_clock::now() >= Deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return true;
}

// A QEMU that reboots (no -no-reboot) under term on a real terminal: reset at the
// console starts the firmware again, whose start-up asks for the terminal again;
// term's answer to that later query must leave nothing in the line that eats the
// person's first key at the new prompt, so rominfo typed there runs rominfo.
TEST(PeihostTermOnImage, AfterARebootTheFirstKeyAtTheNewPromptReachesTheConsole) {
  if (!QemuInstalled()) GTEST_SKIP() << PEI_QEMU << " is not installed";
  if (!TmuxTerminal::Installed()) GTEST_SKIP() << "tmux is not installed";
  const std::string Socket =
      testing::TempDir() + "/term-reboot-" + std::to_string(getpid()) + "-" +
      std::to_string(std::chrono::steady_clock::now().time_since_epoch().count());
  const std::string Capture = Socket + ".capture";
  HandStartedQemu Qemu(Q35_IMAGE_PATH, "unix:" + Socket + ",server=on,wait=on", true);
  TmuxTerminal Terminal({PEIHOST_BINARY, "term", "--capture", Capture, "unix:" + Socket});
  const std::string Banner = Lines(PEI_ROM_VERSION_BANNER_TEXT).front();

  ASSERT_TRUE(CapturedTimes(Capture, "\r> ", 1, seconds(60))) << Terminal.Screen();
  Terminal.TypeLine("reset");
  // The new boot's first report, then its prompt.
  ASSERT_TRUE(CapturedTimes(Capture, "DebugFeatureFlags: 0x", 2, seconds(60))) << Terminal.Screen();
  ASSERT_TRUE(CapturedTimes(Capture, "\r> ", 2, seconds(60))) << Terminal.Screen();
  Terminal.TypeLine("rominfo");
  ASSERT_TRUE(CapturedTimes(Capture, "\r> ", 3, seconds(60))) << Terminal.Screen();
  Terminal.TypeLine("go");
  EXPECT_EQ(Qemu.Wait(seconds(60)), std::optional<int>(HAND_OFF_EXIT_STATUS)) << Terminal.Screen();
  EXPECT_EQ(Terminal.Wait(seconds(10)), std::optional<int>(0)) << Terminal.Screen();

  const std::string Screen = Terminal.Screen();
  EXPECT_NE(Screen.find("> rominfo\n" + Banner + "\n"), std::string::npos)
      << "rominfo typed at the new prompt, then its banner\n"
      << Screen;
  EXPECT_EQ(Count(Screen, Banner), 3u) << "the two first reports' and rominfo's\n" << Screen;
  EXPECT_NE(Screen.find("end of hand-off report: status=0x10"), std::string::npos) << Screen;
  EXPECT_NE(Screen.find("peihost term: the line closed"), std::string::npos) << Screen;
  unlink(Capture.c_str());
  unlink(Socket.c_str());
}

}  // namespace
}  // namespace peihost
