// peihost log on the real image: the agent takes it for a marker reader and the
// boot's own markers come out as events (the start marker, the bus-ratio stop, the
// prompt, the port-80 watch's values), the console's marker commands typed with
// --commands give theirs, and --resume goes on to the hand-off; the back-trace's
// lines carry their symbols; on a machine that reboots, the line typed at the new
// boot's first prompt reaches the console whole.
#include <gtest/gtest.h>

#include <ctime>
#include <fstream>
#include <regex>
#include <sstream>

#include "tests/helpers/HandStartedQemu.h"
#include "LineTap.h"
#include "RomVersionBannerText.h"
#include "tests/helpers/PeihostProcess.h"

namespace peihost {
namespace {

using std::chrono::seconds;

const std::string HAND_OFF_END =
    "the line closed; QEMU exited with status 33 (the DXE IPL stand-in reached a sound hand-off)";

bool QemuInstalled() { return system("command -v " PEI_QEMU " >/dev/null") == 0; }

// Each JSON line without its time fields: from "event" on.
std::vector<std::string> Events(const std::string &Output) {
  std::vector<std::string> Out;
  std::istringstream In(Output);
  for (std::string Line; std::getline(In, Line);) {
    EXPECT_TRUE(
        std::regex_match(Line, std::regex("\\{\"time\":\"[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:"
                                          "[0-9]{2}:[0-9]{2}\\.[0-9]{6}Z\",\"elapsed\":"
                                          "[0-9]+\\.[0-9]{6},\"event\":.*\\}")))
        << Line;
    const size_t At = Line.find("\"event\":");
    Out.push_back(At == std::string::npos ? Line : Line.substr(At));
  }
  return Out;
}

size_t IndexOf(const std::vector<std::string> &Events, const std::string &Event, size_t From = 0) {
  for (size_t At = From; At < Events.size(); At++)
    if (Events[At] == Event) return At;
  return Events.size();
}

std::string IoValue(uint32_t Value) {
  return "\"event\":\"io_value\",\"value\":" + std::to_string(Value) + "}";
}

TEST(PeihostLogOnImage, TheBootsOwnMarkersComeOutAsEventsInOrder) {
  if (!QemuInstalled()) GTEST_SKIP() << PEI_QEMU << " is not installed";
  PeihostProcess Log = PeihostProcess::WithFiles({"log", "--resume", "--image", Q35_IMAGE_PATH});
  ASSERT_EQ(Log.Wait(seconds(90)), std::optional<int>(0)) << Log.Errors();
  const std::vector<std::string> Got = Events(Log.Output());
  ASSERT_GE(Got.size(), 5u) << Log.Output();
  // The answer, then the start marker the agent sends as it enters marker mode,
  // then the bus-ratio stop as its marker and the prompt byte, then go's echo.
  EXPECT_EQ(Got[0], "\"event\":\"identify\",\"text\":\"ESC [ ? 1 ; L c\"}");
  EXPECT_EQ(Got[1], "\"event\":\"state\",\"values\":[0,0],\"waking\":false}");
  EXPECT_EQ(Got[2], "\"event\":\"exception\",\"vector\":3}");
  EXPECT_EQ(Got[3], "\"event\":\"prompt\"}");
  EXPECT_EQ(Got[4], "\"event\":\"text\",\"text\":\"go\"}");
  // The port-80 watch the start-up armed: the dispatcher's PEIM codes of both
  // passes as I/O value markers, in order, between the stop and the hand-off.
  size_t At = 5;
  for (uint32_t Code : {0x1001ffffu, 0x1002ffffu, 0x1003ffffu, 0x1004ffffu, 0x2001ffffu}) {
    const size_t Found = IndexOf(Got, IoValue(Code), At);
    EXPECT_LT(Found, Got.size()) << std::hex << Code;
    At = Found + 1;
  }
  const size_t HandOff =
      IndexOf(Got, "\"event\":\"text\",\"text\":\"hand-off report: hob-list=0x01020000\"}");
  EXPECT_LT(At, HandOff);
  EXPECT_EQ(Got.back(), "\"event\":\"end\",\"text\":\"" + HAND_OFF_END + "\"}");
  // Marker mode has no first report and no human-readable stop or prompt.
  for (const std::string &Event : Got) {
    EXPECT_EQ(Event.find("Exception"), std::string::npos) << Event;
    EXPECT_EQ(Event.find("DebugFeatureFlags"), std::string::npos) << Event;
    EXPECT_EQ(Event.find("\"text\":\"!"), std::string::npos) << "a marker left as text: " << Event;
  }

  const std::string Summary = Log.Errors();
  for (const std::string &Line :
       {std::string("  marker mode:       on (the agent asked, the start marker came)\n"),
        std::string("  prompts:           1\n"),
        std::string("  exceptions:        1: vector 3 (0x03) x1\n"),
        std::string("  state:             00, a normal start\n"),
        "  ended:             " + HAND_OFF_END + "\n"})
    EXPECT_NE(Summary.find(Line), std::string::npos) << Line << Summary;
  EXPECT_TRUE(
      std::regex_search(Summary, std::regex("  I/O values:        [0-9]+ plain, 0 with text; "
                                            "last POST value 0x2002ffff\n")))
      << Summary;
}

// The markers that only console commands give: serialnumber and timestamp in
// marker mode, and p80t's value with its command, at each of the dispatcher's
// codes. The clock is QEMU's, which starts at the host's time in UTC.
TEST(PeihostLogOnImage, ConsoleCommandsTypedAtThePromptsGiveTheirMarkers) {
  if (!QemuInstalled()) GTEST_SKIP() << PEI_QEMU << " is not installed";
  const time_t Before = time(nullptr);
  PeihostProcess Log = PeihostProcess::WithFiles({"log", "--commands",
                                                  "serialnumber; timestamp ;p80t('port(61)') en",
                                                  "--resume", "--image", Q35_IMAGE_PATH});
  ASSERT_EQ(Log.Wait(seconds(90)), std::optional<int>(0)) << Log.Errors();
  const time_t After = time(nullptr);
  const std::vector<std::string> Got = Events(Log.Output());

  const size_t Serial =
      IndexOf(Got, "\"event\":\"serial_number\",\"serial_number\":\"XXXXXXXXXXXXXXXXX\"}");
  ASSERT_LT(Serial, Got.size()) << Log.Output();
  EXPECT_EQ(Got[Serial - 1], "\"event\":\"text\",\"text\":\"serialnumber\"}") << "the echo";
  EXPECT_EQ(Got[Serial + 1], "\"event\":\"prompt\"}");

  std::smatch Match;
  size_t Stamp = Serial + 1;
  while (Stamp < Got.size() &&
         !std::regex_match(Got[Stamp], Match,
                           std::regex("\"event\":\"time_stamp\",\"digits\":\"("
                                      "[0-9]{14})\",\"rtc\":\"(.*)\"\\}")))
    Stamp++;
  ASSERT_LT(Stamp, Got.size()) << Log.Output();
  EXPECT_EQ(Got[Stamp + 1], "\"event\":\"prompt\"}");
  // The clock read between the run's start and end, to the second.
  tm Clock{};
  std::istringstream Digits(Match[1].str());
  Digits >> std::get_time(&Clock, "%Y%m%d%H%M%S");
  ASSERT_FALSE(Digits.fail()) << Match[1];
  const time_t Read = timegm(&Clock);
  EXPECT_GE(Read, Before - 1);
  EXPECT_LE(Read, After + 1);

  // p80t's command runs at each write the watch traps; its marker carries the
  // value and the command's text, the command's own output follows.
  const size_t First =
      IndexOf(Got, "\"event\":\"io_value_text\",\"value\":268566527,\"text\":\"port(61)\"}");
  ASSERT_LT(First, Got.size()) << Log.Output();
  EXPECT_GT(First, Stamp);
  EXPECT_TRUE(std::regex_match(
      Got[First + 1], std::regex("\"event\":\"text\",\"text\":\"0x00000061: [0-9a-f]{2} \"\\}")))
      << Got[First + 1];
  EXPECT_LT(IndexOf(Got, "\"event\":\"io_value_text\",\"value\":537001983,\"text\":\"port(61)\"}"),
            Got.size())
      << "after the move to permanent memory";
  EXPECT_EQ(Got.back(), "\"event\":\"end\",\"text\":\"" + HAND_OFF_END + "\"}");

  const std::string Summary = Log.Errors();
  EXPECT_NE(Summary.find("  serial numbers:    1\n"), std::string::npos) << Summary;
  EXPECT_NE(Summary.find("  time stamps:       1, last "), std::string::npos) << Summary;
  EXPECT_NE(Summary.find("  prompts:           4\n"), std::string::npos) << Summary;
  EXPECT_TRUE(std::regex_search(Summary, std::regex("[1-9][0-9]* with text; last POST value "
                                                    "0x2002ffff \\(port\\(61\\)\\)\n")))
      << Summary;
}

// bt typed at the stop: each frame's text event carries the address it shows,
// where that lies and a line of the tree (the first is the breakpoint
// instruction, the last the core's entry); the line the firmware could not place
// carries none.
TEST(PeihostLogOnImage, TheBackTracesLinesCarryTheirSymbols) {
  if (!QemuInstalled()) GTEST_SKIP() << PEI_QEMU << " is not installed";
  PeihostProcess Log =
      PeihostProcess::WithFiles({"log", "--commands", "bt", "--resume", "--image", Q35_IMAGE_PATH});
  ASSERT_EQ(Log.Wait(seconds(90)), std::optional<int>(0)) << Log.Errors();
  const std::regex Frame(
      "\"event\":\"text\",\"text\":\"0x[0-9a-f]{8}: 0x([0-9a-f]{8}) PeiCore [^\"]*\","
      "\"symbol\":\\{\"address\":([0-9]+),\"module\":\"PeiCore\",\"offset\":[0-9]+,"
      "\"function\":\"([A-Za-z_0-9]+)\",\"file\":\"([^\"]+)\",\"line\":([0-9]+)\\}\\}");
  std::vector<std::string> Functions;
  for (const std::string &Event : Events(Log.Output())) {
    std::smatch Match;
    if (!std::regex_match(Event, Match, Frame)) {
      EXPECT_EQ(Event.find(" PeiCore 0x"), std::string::npos) << "no symbol: " << Event;
      continue;
    }
    EXPECT_EQ(std::stoul(Match[1], nullptr, 16), std::stoul(Match[2])) << Event;
    std::ifstream Source(std::string(PEI_SOURCE_DIR) + "/" + Match[4].str());
    unsigned Lines = 0;
    for (std::string Line; std::getline(Source, Line);) Lines++;
    EXPECT_GE(Lines, std::stoul(Match[5])) << Event;
    Functions.push_back(Match[3]);
  }
  ASSERT_GE(Functions.size(), 5u) << Log.Output();
  EXPECT_EQ(Functions.front(), "CpuBreakpoint");
  EXPECT_NE(std::find(Functions.begin(), Functions.end(), "PeiCoreMain"), Functions.end());
  EXPECT_EQ(Functions.back(), "_ModuleEntryPoint");
}

// The log reader on a QEMU started by hand, through the tap: it answered as a
// marker reader, once, and typed nothing but go.
TEST(PeihostLogOnImage, OnAHandStartedQemuItAnswersOnceAndTypesOnlyGo) {
  if (!QemuInstalled()) GTEST_SKIP() << PEI_QEMU << " is not installed";
  const std::string Socket = testing::TempDir() + "/log-image-" + std::to_string(getpid());
  unlink(Socket.c_str());
  HandStartedQemu Qemu(Q35_IMAGE_PATH, "unix:" + Socket + ",server=on,wait=on");
  LineTap Tap(Socket);
  PeihostProcess Log = PeihostProcess::WithFiles({"log", "--resume", "unix:" + Tap.Path()});
  EXPECT_EQ(Qemu.Wait(seconds(60)), std::optional<int>(33));
  EXPECT_EQ(Log.Wait(seconds(10)), std::optional<int>(0)) << Log.Errors();
  EXPECT_EQ(Tap.FromTool(), "\x1b[?1;Lc" + std::string("go\r"));
  const std::string FromAgent = Tap.FromAgent();
  EXPECT_EQ(FromAgent.rfind("\x1b[c\n!st00\n", 0), 0u) << "the query, then the start marker";
  EXPECT_NE(FromAgent.find("\n!ex03\n\x07"), std::string::npos);
  EXPECT_EQ(FromAgent.find("\x07"), FromAgent.find("\n!ex03\n") + 7) << "no BEL before the prompt";
  unlink(Socket.c_str());
}

// A QEMU that reboots: reset typed at the first prompt starts the firmware again,
// whose start-up asks again; the log reader's answer to that later query carries
// the tail that erases a late answer, and rominfo, typed at the new boot's first
// prompt, still runs (its echo and its banner), before go ends the boot.
TEST(PeihostLogOnImage, AfterARebootTheCommandAtTheNewPromptRunsWhole) {
  if (!QemuInstalled()) GTEST_SKIP() << PEI_QEMU << " is not installed";
  const std::string Socket = testing::TempDir() + "/log-reboot-" + std::to_string(getpid());
  unlink(Socket.c_str());
  HandStartedQemu Qemu(Q35_IMAGE_PATH, "unix:" + Socket + ",server=on,wait=on", true);
  LineTap Tap(Socket);
  PeihostProcess Log = PeihostProcess::WithFiles(
      {"log", "--commands", "reset; rominfo", "--resume", "unix:" + Tap.Path()});
  EXPECT_EQ(Qemu.Wait(seconds(90)), std::optional<int>(33));
  EXPECT_EQ(Log.Wait(seconds(10)), std::optional<int>(0)) << Log.Errors();
  const std::string Answer = "\x1b[?1;Lc";
  EXPECT_EQ(Tap.FromTool(), Answer + "reset\r" + Answer + "\x1b\x1b\x05" + "rominfo\r" + "go\r");

  const std::vector<std::string> Got = Events(Log.Output());
  const size_t Later =
      IndexOf(Got, "\"event\":\"identify\",\"text\":\"ESC [ ? 1 ; L c ESC ESC ^E\"}");
  ASSERT_LT(Later, Got.size()) << Log.Output();
  const size_t Echo = IndexOf(Got, "\"event\":\"text\",\"text\":\"rominfo\"}", Later);
  ASSERT_LT(Echo, Got.size()) << Log.Output();
  const std::string Banner = PEI_ROM_VERSION_BANNER_TEXT;
  EXPECT_EQ(Got[Echo + 1],
            "\"event\":\"text\",\"text\":\"" + Banner.substr(0, Banner.find('\n')) + "\"}")
      << Log.Output();
  unlink(Socket.c_str());
}

}  // namespace
}  // namespace peihost
