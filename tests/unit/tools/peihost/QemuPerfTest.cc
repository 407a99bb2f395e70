// peihost perf on the real image in QEMU: the timeline and the trace name the
// board's PEIMs in the order they ran, within the boot; the picture renders in a
// real browser with its words clear of each other; a machine held at its first
// prompt for seconds shows that stop apart, in a boot log and when perf follows
// the line itself; and a machine held at a breakpoint gives the records it has so
// far from its memory.
#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <sstream>

#include "tests/helpers/HandStartedQemu.h"
#include "HeadlessChromium.h"
#include "LineTap.h"
#include "tests/helpers/PeihostProcess.h"
#include "tools/base/Json.h"

namespace peihost {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

// The board's PEIMs in the order the core runs them: the boot volume's and the
// Find-FV volume's up to the memory PEIM, then those that wait for memory.
const std::vector<std::string> DISPATCH_ORDER = {"FindFv",     "Reset",  "DemoProducer",
                                                 "MemoryInit", "DxeIpl", "DemoConsumer"};
// The first stop, at the bus-ratio assertion, is held this long.
constexpr milliseconds HOLD{4000};

bool QemuInstalled() { return system("command -v " PEI_QEMU " >/dev/null") == 0; }

std::string Slurp(const std::string &Path) {
  std::ifstream In(Path, std::ios::binary);
  std::stringstream Text;
  Text << In.rdbuf();
  return Text.str();
}

std::string TempPath(const std::string &Name) {
  return testing::TempDir() + "/perf-" + std::to_string(getpid()) + "-" + Name;
}

// The trace-event file read back, every event checked to be one a viewer takes.
struct Trace {
  struct Slice {
    std::string Name, Category;
    double Ts = 0, Dur = 0, Stopped = 0;
    bool Open = false;
  };
  std::vector<Slice> Phases, Peims, Stops;
  double RunningUs = 0;

  const Slice *Phase(const std::string &Name) const {
    for (const Slice &S : Phases)
      if (S.Name == Name) return &S;
    return nullptr;
  }
  std::vector<std::string> PeimNames() const {
    std::vector<std::string> Names;
    for (const Slice &S : Peims) Names.push_back(S.Name);
    return Names;
  }
};

Trace TraceRead(const std::string &Path) {
  Trace Read;
  const JsonValue Document = JsonParse(Slurp(Path));
  const JsonValue *Events = Document.Find("traceEvents");
  EXPECT_TRUE(Events && Events->Is(JsonValue::ARRAY));
  if (!Events) return Read;
  for (const JsonValue &E : Events->Items) {
    const JsonValue *Name = E.Find("name"), *Ph = E.Find("ph"), *Pid = E.Find("pid");
    EXPECT_TRUE(Name && Name->Is(JsonValue::STRING) && !Name->Text.empty());
    EXPECT_TRUE(Ph && Ph->Is(JsonValue::STRING));
    EXPECT_TRUE(Pid && Pid->Is(JsonValue::NUMBER));
    if (!Name || !Ph || Ph->Text == "M") continue;
    const JsonValue *Ts = E.Find("ts"), *Tid = E.Find("tid"), *Args = E.Find("args");
    EXPECT_TRUE(Ts && Ts->Is(JsonValue::NUMBER) && Ts->Number >= 0) << Name->Text;
    EXPECT_TRUE(Tid && Tid->Is(JsonValue::NUMBER));
    EXPECT_TRUE(Args && Args->Is(JsonValue::OBJECT));
    if (!Ts || !Args) continue;
    Trace::Slice S;
    S.Name = Name->Text;
    S.Ts = Ts->Number;
    if (Ph->Text == "i") {
      EXPECT_EQ(E.Find("s") ? E.Find("s")->Text : "", "g");
      S.Stopped = Args->Find("stopped_us") ? Args->Find("stopped_us")->Number : -1;
      Read.Stops.push_back(S);
      continue;
    }
    EXPECT_EQ(Ph->Text, "X") << S.Name;
    const JsonValue *Dur = E.Find("dur"), *Cat = E.Find("cat");
    EXPECT_TRUE(Dur && Dur->Is(JsonValue::NUMBER) && Dur->Number >= 0) << S.Name;
    EXPECT_TRUE(Cat && (Cat->Text == "phase" || Cat->Text == "peim")) << S.Name;
    if (!Dur || !Cat) continue;
    S.Dur = Dur->Number;
    S.Category = Cat->Text;
    S.Stopped = Args->Find("stopped_us") ? Args->Find("stopped_us")->Number : -1;
    S.Open = Args->Find("open") && Args->Find("open")->Boolean;
    (S.Category == "phase" ? Read.Phases : Read.Peims).push_back(S);
  }
  std::stable_sort(Read.Peims.begin(), Read.Peims.end(),
                   [](const Trace::Slice &A, const Trace::Slice &B) { return A.Ts < B.Ts; });
  const JsonValue *Other = Document.Find("otherData");
  if (Other && Other->Find("running_us")) Read.RunningUs = Other->Find("running_us")->Number;
  return Read;
}

// PEIMs one after another inside the boot, phases inside the boot, the stop apart.
void ExpectWithinTheBoot(const Trace &Got) {
  double Sum = 0, End = 0;
  for (const Trace::Slice &Peim : Got.Peims) {
    EXPECT_GE(Peim.Ts + 0.001, End) << Peim.Name << " begins before the one before it ended";
    End = Peim.Ts + Peim.Dur;
    EXPECT_LE(End, Got.RunningUs + 0.001) << Peim.Name;
    Sum += Peim.Dur;
  }
  EXPECT_LE(Sum, Got.RunningUs);
  const Trace::Slice *PreMem = Got.Phase("PreMem"), *PostMem = Got.Phase("PostMem");
  ASSERT_TRUE(PreMem && PostMem);
  EXPECT_LE(PreMem->Dur + PostMem->Dur, Got.RunningUs + 0.002);
  EXPECT_LE(PreMem->Ts + PreMem->Dur, PostMem->Ts + 0.001);
  for (const Trace::Slice &Peim : Got.Peims) {
    const bool Early = Peim.Name != "DxeIpl" && Peim.Name != "DemoConsumer";
    const Trace::Slice *Phase = Early ? PreMem : PostMem;
    EXPECT_GE(Peim.Ts + 0.001, Phase->Ts) << Peim.Name;
    EXPECT_LE(Peim.Ts + Peim.Dur, Phase->Ts + Phase->Dur + 0.001) << Peim.Name;
  }
}

// The first stop lies in PreMem, and PreMem's time stopped is that stop's.
void ExpectTheFirstStopApart(const Trace &Got, double AtLeastUs) {
  ASSERT_GE(Got.Stops.size(), 1u);
  const Trace::Slice &Stop = Got.Stops[0];
  const Trace::Slice *PreMem = Got.Phase("PreMem");
  ASSERT_TRUE(PreMem);
  EXPECT_GE(Stop.Stopped, AtLeastUs);
  EXPECT_GE(Stop.Ts, PreMem->Ts);
  EXPECT_LE(Stop.Ts, PreMem->Ts + PreMem->Dur);
  EXPECT_NEAR(PreMem->Stopped, Stop.Stopped, 1.0);
  // A boot runs for well under a second here: no phase is as long as the stop.
  for (const Trace::Slice &Phase : Got.Phases) EXPECT_LT(Phase.Dur, 1e6) << Phase.Name;
  for (const Trace::Slice &Peim : Got.Peims) EXPECT_LT(Peim.Dur, 1e6) << Peim.Name;
}

TEST(PerfOnImage, TheTimelineNamesTheBoardsPeimsInDispatchOrderWithinTheBoot) {
  if (!QemuInstalled()) GTEST_SKIP() << PEI_QEMU << " is not installed";
  const std::string Svg = TempPath("boot.svg"), Json = TempPath("boot.json");
  PeihostProcess Perf =
      PeihostProcess::WithFiles({"perf", "--image", Q35_IMAGE_PATH, "--svg", Svg, "--trace", Json});
  ASSERT_EQ(Perf.Wait(seconds(120)), std::optional<int>(0)) << Perf.Errors();
  EXPECT_NE(Perf.Errors().find("peihost perf: the firmware reached the DXE IPL hand-off"),
            std::string::npos)
      << Perf.Errors();

  const Trace Got = TraceRead(Json);
  EXPECT_EQ(Got.PeimNames(), DISPATCH_ORDER);
  EXPECT_TRUE(Got.Phase("Serial") && Got.Phase("DisMem"));
  ExpectWithinTheBoot(Got);
  // The bus-ratio stop, timed by the host: at least the console's report and the
  // host's requests, and not counted in PreMem.
  ExpectTheFirstStopApart(Got, 100);

  const std::string Picture = Slurp(Svg);
  for (const std::string &Name : DISPATCH_ORDER)
    EXPECT_NE(Picture.find(">" + Name + "</text>"), std::string::npos) << Name;
  const std::string Table = Perf.Output();
  EXPECT_NE(Table.find("stopped in the agent (taken out of the records it falls in):"),
            std::string::npos)
      << Table;
  for (const std::string &Name : DISPATCH_ORDER)
    EXPECT_NE(Table.find("  PEIM   " + Name + "  "), std::string::npos) << Table;
  unlink(Svg.c_str());
  unlink(Json.c_str());
}

uint32_t PngField(const std::string &Png, size_t At) {
  return (uint32_t)(uint8_t)Png[At] << 24 | (uint32_t)(uint8_t)Png[At + 1] << 16 |
         (uint32_t)(uint8_t)Png[At + 2] << 8 | (uint32_t)(uint8_t)Png[At + 3];
}

// What the page's script finds in the browser's own layout of the picture: every
// bar where the browser's hit test at its middle finds it (or a stop's band drawn
// over it), and no two pieces of text whose boxes meet.
const char *const CHECK_SCRIPT = R"(
<pre id="verdict"></pre>
<script>
const svg = document.querySelector('svg');
const lines = [];
const texts = [...svg.querySelectorAll('text')];
texts.forEach(t => t.style.pointerEvents = 'none');
const boxes = texts.map(t => t.getBBox());
let overlaps = 0;
for (let i = 0; i < boxes.length; i++)
  for (let j = i + 1; j < boxes.length; j++) {
    const a = boxes[i], b = boxes[j];
    if (a.x < b.x + b.width - 0.5 && b.x < a.x + a.width - 0.5 &&
        a.y < b.y + b.height - 0.5 && b.y < a.y + a.height - 0.5) {
      overlaps++;
      lines.push('overlap: ' + texts[i].textContent + ' | ' + texts[j].textContent);
    }
  }
const bars = [...svg.querySelectorAll('rect > title')].map(t => t.parentElement);
let found = 0;
for (const bar of bars) {
  const r = bar.getBoundingClientRect();
  const hit = document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2);
  if (hit === bar || (hit && hit.getAttribute('class') === 'stop')) found++;
  else lines.push('not found: ' + bar.textContent);
}
lines.unshift('bars ' + bars.length + ' found ' + found + ' overlaps ' + overlaps);
document.getElementById('verdict').textContent = lines.join('\n');
</script>
)";

TEST(PerfOnImage, ThePictureRendersInABrowserWithItsWordsClearOfEachOther) {
  if (!QemuInstalled()) GTEST_SKIP() << PEI_QEMU << " is not installed";
  if (!HeadlessChromium::Installed()) GTEST_SKIP() << "chromium is not installed";
  const std::string Svg = TempPath("look.svg");
  PeihostProcess Perf =
      PeihostProcess::WithFiles({"perf", "--image", Q35_IMAGE_PATH, "--svg", Svg});
  ASSERT_EQ(Perf.Wait(seconds(120)), std::optional<int>(0)) << Perf.Errors();
  const std::string Picture = Slurp(Svg);
  const std::smatch Size = [&] {
    std::smatch Match;
    std::regex_search(Picture, Match, std::regex("width=\"([0-9.]+)\" height=\"([0-9.]+)\""));
    return Match;
  }();
  ASSERT_EQ(Size.size(), 3u);
  const int Width = (int)std::stod(Size[1]), Height = (int)std::stod(Size[2]);

  // The screenshot is the picture's size and far from blank: a white page of that
  // size, shot the same way, compresses to a small part of it.
  const std::string Png = TempPath("look.png"), BlankSvg = TempPath("blank.svg"),
                    BlankPng = TempPath("blank.png");
  std::ofstream(BlankSvg) << "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" << Width
                          << "\" height=\"" << Height << "\"><rect width=\"100%\" height=\"100%\" "
                          << "fill=\"#ffffff\"/></svg>\n";
  ASSERT_TRUE(HeadlessChromium::Screenshot("file://" + Svg, Png, Width, Height));
  ASSERT_TRUE(HeadlessChromium::Screenshot("file://" + BlankSvg, BlankPng, Width, Height));
  const std::string Shot = Slurp(Png), Blank = Slurp(BlankPng);
  ASSERT_GE(Shot.size(), 24u);
  EXPECT_EQ(Shot.substr(1, 3), "PNG");
  EXPECT_EQ(PngField(Shot, 16), (uint32_t)Width);
  EXPECT_EQ(PngField(Shot, 20), (uint32_t)Height);
  EXPECT_GT(Shot.size(), 5 * Blank.size()) << Png << " looks blank";

  // The same picture in a page whose script asks the browser's layout.
  const std::string Page = TempPath("look.html");
  std::ofstream(Page) << "<!DOCTYPE html><html><body style=\"margin:0\">" << Picture << CHECK_SCRIPT
                      << "</body></html>\n";
  const std::optional<std::string> Dom =
      HeadlessChromium::Dom("file://" + Page, Width, Height + 100);
  ASSERT_TRUE(Dom);
  for (const std::string &Name : DISPATCH_ORDER)
    EXPECT_NE(Dom->find(">" + Name + "</text>"), std::string::npos) << Name;
  std::smatch Verdict;
  ASSERT_TRUE(std::regex_search(*Dom, Verdict,
                                std::regex("bars ([0-9]+) found ([0-9]+) overlaps ([0-9]+)")))
      << *Dom;
  // Each record is a bar in the whole boot's panel; the PEIMs' are again in theirs.
  EXPECT_GE(std::stoi(Verdict[1]), 10 + (int)DISPATCH_ORDER.size());
  EXPECT_EQ(Verdict[2], Verdict[1]) << Dom->substr(Dom->find("bars "), 2000);
  EXPECT_EQ(Verdict[3], "0") << Dom->substr(Dom->find("bars "), 2000);
  for (const std::string &Path : {Svg, Png, BlankSvg, BlankPng, Page}) unlink(Path.c_str());
}

std::string QemuSocket(const std::string &Name) {
  const std::string Socket = testing::TempDir() + "/perf-" + Name + "-" + std::to_string(getpid());
  unlink(Socket.c_str());
  return Socket;
}

// The fault: the hand-off report's PreMem counts the seconds the machine sat at
// the console. peihost log records the boot through a tap that holds its go.
TEST(PerfOnImage, ALongStopAtTheConsoleIsShownApartFromALog) {
  if (!QemuInstalled()) GTEST_SKIP() << PEI_QEMU << " is not installed";
  const std::string Socket = QemuSocket("log");
  HandStartedQemu Qemu(Q35_IMAGE_PATH, "unix:" + Socket + ",server=on,wait=on");
  LineTap Tap(Socket, LineTap::HOLD_AT_FIRST_PROMPT, HOLD);
  const std::string Log = TempPath("held.jsonl"), Json = TempPath("held.json");
  PeihostProcess Reader =
      PeihostProcess::WithFiles({"log", "--resume", "--out", Log, "unix:" + Tap.Path()});
  EXPECT_EQ(Qemu.Wait(seconds(90)), std::optional<int>(33));
  ASSERT_EQ(Reader.Wait(seconds(20)), std::optional<int>(0)) << Reader.Errors();

  const std::string Logged = Slurp(Log);
  std::smatch PreMem;
  ASSERT_TRUE(std::regex_search(Logged, PreMem,
                                std::regex("\"event\":\"perf\",\"index\":0,\"token\":\"PreMem\","
                                           "[^}]*\"duration_us\":([0-9]+)\\}")))
      << Logged;
  EXPECT_GE(std::stod(PreMem[1]), (double)HOLD.count() * 1000) << "the report counts the stop";

  PeihostProcess Perf = PeihostProcess::WithFiles({"perf", "--log", Log, "--trace", Json});
  ASSERT_EQ(Perf.Wait(seconds(30)), std::optional<int>(0)) << Perf.Errors();
  const Trace Got = TraceRead(Json);
  EXPECT_EQ(Got.PeimNames(), DISPATCH_ORDER);
  ExpectWithinTheBoot(Got);
  ExpectTheFirstStopApart(Got, (double)HOLD.count() * 1000 * 0.98);
  EXPECT_LT(Got.Stops[0].Stopped, (double)HOLD.count() * 1000 + 2e6);
  unlink(Log.c_str());
  unlink(Json.c_str());
  unlink(Socket.c_str());
}

// perf following the line itself: the tap holds its requests at the first stop.
TEST(PerfOnImage, ALongStopAtTheConsoleIsShownApartWhenPerfFollowsTheLine) {
  if (!QemuInstalled()) GTEST_SKIP() << PEI_QEMU << " is not installed";
  const std::string Socket = QemuSocket("follow");
  HandStartedQemu Qemu(Q35_IMAGE_PATH, "unix:" + Socket + ",server=on,wait=on");
  // Less than the client's three attempts of 2 s each at its first request.
  const milliseconds Hold{3500};
  LineTap Tap(Socket, LineTap::HOLD_AT_FIRST_PROMPT, Hold);
  const std::string Json = TempPath("follow.json");
  PeihostProcess Perf =
      PeihostProcess::WithFiles({"perf", "--resume", "--trace", Json, "unix:" + Tap.Path()});
  EXPECT_EQ(Qemu.Wait(seconds(90)), std::optional<int>(33));
  ASSERT_EQ(Perf.Wait(seconds(30)), std::optional<int>(0)) << Perf.Errors();
  const Trace Got = TraceRead(Json);
  EXPECT_EQ(Got.PeimNames(), DISPATCH_ORDER);
  ExpectWithinTheBoot(Got);
  // The host timed the stop and the counter's rate from the hand-off report turned
  // it into ticks: a rate measured over 10 ms is good to a few parts in a thousand.
  ExpectTheFirstStopApart(Got, (double)Hold.count() * 1000 * 0.98);
  EXPECT_LT(Got.Stops[0].Stopped, (double)Hold.count() * 1000 + 2e6);
  unlink(Json.c_str());
  unlink(Socket.c_str());
}

// DemoConsumer's entry as fv info gives it.
std::string DemoConsumerEntry() {
  PeihostProcess Info = PeihostProcess::WithFiles({"fv", "info", Q35_IMAGE_PATH});
  EXPECT_EQ(Info.Wait(seconds(30)), std::optional<int>(0));
  std::smatch Entry;
  const std::string Text = Info.Output();
  EXPECT_TRUE(std::regex_search(Text, Entry,
                                std::regex("entry (0x[0-9A-F]{8})[^\n]*\n\\s*module DemoConsumer")))
      << Text;
  return Entry.size() == 2 ? Entry[1].str() : "0";
}

// The counter's rate as a boot's hand-off report gave it, from perf's table.
std::string RateOfABoot() {
  PeihostProcess Perf = PeihostProcess::WithFiles({"perf", "--image", Q35_IMAGE_PATH});
  EXPECT_EQ(Perf.Wait(seconds(120)), std::optional<int>(0)) << Perf.Errors();
  std::smatch Rate;
  const std::string Table = Perf.Output();
  EXPECT_TRUE(std::regex_search(Table, Rate, std::regex("time stamps: ([0-9]+) ticks per ms")))
      << Table;
  return Rate.size() == 2 ? Rate[1].str() : "1";
}

TEST(PerfOnImage, AtABreakpointTheRecordsSoFarComeFromTheMachinesMemory) {
  if (!QemuInstalled()) GTEST_SKIP() << PEI_QEMU << " is not installed";
  // QEMU's TCG lets no one read the counter at a stop: the rate comes from a boot.
  const std::string Rate = RateOfABoot();
  const std::string Socket = QemuSocket("stop");
  HandStartedQemu Qemu(Q35_IMAGE_PATH, "unix:" + Socket + ",server=on,wait=on");
  PeihostProcess Debug = PeihostProcess::WithFiles(
      {"debug", "unix:" + Socket, "attach", ";", "break", DemoConsumerEntry(), ";", "continue"});
  ASSERT_EQ(Debug.Wait(seconds(60)), std::optional<int>(0)) << Debug.Errors();
  ASSERT_NE(Debug.Output().find("stopped: hardware breakpoint at "), std::string::npos)
      << Debug.Output();

  const std::string Json = TempPath("stop.json");
  PeihostProcess Perf = PeihostProcess::WithFiles(
      {"perf", "--trace", Json, "--ticks-per-ms", Rate, "unix:" + Socket});
  ASSERT_EQ(Perf.Wait(seconds(60)), std::optional<int>(0)) << Perf.Errors();
  const Trace Got = TraceRead(Json);
  EXPECT_EQ(Got.PeimNames(), DISPATCH_ORDER);
  ASSERT_TRUE(Got.Phase("PreMem") && Got.Phase("PostMem"));
  EXPECT_FALSE(Got.Phase("PreMem")->Open);
  EXPECT_TRUE(Got.Phase("PostMem")->Open) << "the boot is in its second pass";
  ASSERT_EQ(Got.Peims.size(), DISPATCH_ORDER.size());
  EXPECT_TRUE(Got.Peims.back().Open) << "held at DemoConsumer's entry";
  EXPECT_FALSE(Got.Peims[Got.Peims.size() - 2].Open);
  EXPECT_NE(Perf.Output().find("  DemoConsumer  0C905221-09D5-4BF3-A71B-3A842C007AE3  (open)\n"),
            std::string::npos)
      << Perf.Output();
  EXPECT_NE(Perf.Output().find("note: the time-stamp counter reads 0 through the agent here"),
            std::string::npos)
      << Perf.Output();
  // Still held: the next session's continue runs the boot to its end.
  PeihostProcess Resume = PeihostProcess::WithFiles({"debug", "unix:" + Socket, "continue"});
  EXPECT_EQ(Qemu.Wait(seconds(60)), std::optional<int>(33));
  Resume.Wait(seconds(20));
  unlink(Json.c_str());
  unlink(Socket.c_str());
}

}  // namespace
}  // namespace peihost
