// What a boot's events and the host's readings amount to: the stops a log's
// markers begin and the echo of go ends, the points whose count is known, and
// every stop put on the counter's scale, by the counter's own reads or through
// those points.
#include <gtest/gtest.h>

#include "PerfTestRecords.h"
#include "tools/base/ToolError.h"
#include "tools/perf/PerfEvents.h"

namespace peihost {
namespace {

using std::chrono::milliseconds;

const WallClock::time_point T0 = WallClock::time_point(std::chrono::seconds(1442822703));

WallClock::time_point At(double Ms) {
  return T0 + std::chrono::microseconds((long long)(Ms * 1000));
}

TEST(PerfStops, ACountedStopIsExactBetweenItsReadsAndWidenedByItsEdges) {
  PerfEvidence Evidence;
  Evidence.TicksPerMs = 1000;
  PerfStopSeen Seen;
  Seen.Began = At(0);
  Seen.First = PerfTscRead{10000, At(2)};
  Seen.Last = PerfTscRead{3010000, At(3000)};
  Seen.Resumed = At(3001);
  Seen.What = "vector 3";
  Evidence.Stops = {Seen};
  const PerfBoot Boot = PerfBootMake(Evidence);
  ASSERT_EQ(Boot.Stops.size(), 1u);
  EXPECT_TRUE(Boot.Stops[0].Counted);
  // 2 ms before the first read and 1 ms after the last, at 1000 ticks a millisecond;
  // between the reads the counter's own 3,000,000 ticks, not the host's 2998 ms.
  EXPECT_EQ(Boot.Stops[0].Begin, 8000u);
  EXPECT_EQ(Boot.Stops[0].End, 3011000u);
  EXPECT_DOUBLE_EQ(Boot.Stops[0].HostMs, 3.0);
}

TEST(PerfStops, AStopSeenOnlyByTheHostIsPlacedThroughTheKnownPoints) {
  struct Case {
    const char *Name;
    std::vector<PerfTscRead> Anchors;
    uint32_t TicksPerMs;
    double Began, Resumed;  // ms
    std::optional<std::pair<uint64_t, uint64_t>> Expected;
  };
  const Case Cases[] = {
      {"between two points: the line through them, whatever the calibration says",
       {{1000, At(0)}, {10001000, At(10000)}},
       900,
       100,
       4100,
       std::make_pair(101000, 4101000)},
      {"past the last point: from it at the calibrated rate",
       {{1000, At(0)}},
       2000,
       100,
       600,
       std::make_pair(201000, 1201000)},
      {"past the last of two points, no calibration: their rate",
       {{1000, At(0)}, {501000, At(500)}},
       0,
       1000,
       1500,
       std::make_pair(1001000, 1501000)},
      {"two points too close to give a rate, no calibration: not placed",
       {{1000, At(0)}, {2000, At(1)}},
       0,
       100,
       200,
       std::nullopt},
      {"no point at all: not placed", {}, 1000, 100, 200, std::nullopt},
  };
  for (const Case &C : Cases) {
    SCOPED_TRACE(C.Name);
    PerfEvidence Evidence;
    Evidence.Anchors = C.Anchors;
    Evidence.TicksPerMs = C.TicksPerMs;
    PerfStopSeen Seen;
    Seen.Began = At(C.Began);
    Seen.Resumed = At(C.Resumed);
    Evidence.Stops = {Seen};
    const PerfBoot Boot = PerfBootMake(Evidence);
    if (!C.Expected) {
      EXPECT_TRUE(Boot.Stops.empty());
      continue;
    }
    ASSERT_EQ(Boot.Stops.size(), 1u);
    EXPECT_FALSE(Boot.Stops[0].Counted);
    EXPECT_EQ(Boot.Stops[0].Begin, C.Expected->first);
    EXPECT_EQ(Boot.Stops[0].End, C.Expected->second);
  }
}

// The hand-off report's rate is kept unless two points seconds apart show it off.
TEST(PerfStops, TheReportsRateGivesWayToTheHostsWhenItIsPlainlyOff) {
  struct Case {
    const char *Name;
    uint32_t Report;
    double SpanMs;
    bool Given;
    uint32_t Expected;
    bool Noted;
  };
  // The points lie on 1000 ticks a millisecond.
  const Case Cases[] = {
      {"a quarter off over 6 s: the host's", 1250, 6000, false, 1000, true},
      {"within 1%: the report's", 1008, 6000, false, 1008, false},
      {"a quarter off over 0.3 s: too short to tell, the report's", 1250, 300, false, 1250, false},
      {"no report: the host's", 0, 6000, false, 1000, false},
      {"given by the person: as given", 1250, 6000, true, 1250, false},
  };
  for (const Case &C : Cases) {
    SCOPED_TRACE(C.Name);
    PerfEvidence Evidence;
    Evidence.TicksPerMs = C.Report;
    Evidence.RateSource = "the report";
    Evidence.RateGiven = C.Given;
    Evidence.Anchors = {{5000, At(0)}, {5000 + (uint64_t)(C.SpanMs * 1000), At(C.SpanMs)}};
    const PerfBoot Boot = PerfBootMake(Evidence);
    EXPECT_EQ(Boot.TicksPerMs, C.Expected);
    EXPECT_EQ(Boot.Notes.size(), C.Noted ? 1u : 0u);
    if (C.Noted) {
      EXPECT_EQ(Boot.Notes[0],
                "the report, 1250 ticks per ms, is +25.0% off the host's measure over 6.000 s: "
                "the host's is used");
    }
  }
}

BootLogEvent Event(BootLogEvent::Kind Kind, double Ms, std::string Text = "", uint32_t Value = 0) {
  BootLogEvent Made;
  Made.Type = Kind;
  Made.Time = At(Ms);
  Made.Text = std::move(Text);
  Made.Value = Value;
  return Made;
}

BootLogEvent PerfLine(double Ms, uint32_t Index, const std::string &Token, uint64_t Start,
                      uint64_t End,
                      const std::string &File = "00000000-0000-0000-0000-000000000000",
                      const std::string &Name = "") {
  BootLogEvent Made = Event(BootLogEvent::PERF_RECORD, Ms, Token, Index);
  Made.Perf.File = File;
  Made.Perf.FileName = Name;
  Made.Perf.Start = Start;
  Made.Perf.End = End;
  return Made;
}

// A boot as peihost log writes it with --commands serialnumber --resume: the
// stop begins at its marker and ends with the echo of go, after the last prompt.
std::vector<BootLogEvent> LoggedBoot(double StopMs) {
  const double Go = 400 + StopMs;
  return {
      Event(BootLogEvent::IDENTIFY, 99, "ESC [ ? 1 ; L c"),
      Event(BootLogEvent::STATE, 100),
      Event(BootLogEvent::EXCEPTION, 300, "", 3),
      Event(BootLogEvent::PROMPT, 301),
      Event(BootLogEvent::TEXT, 302, "serialnumber"),
      Event(BootLogEvent::SERIAL_NUMBER, 303, "XXXXXXXXXXXXXXXXX"),
      Event(BootLogEvent::PROMPT, 304),
      Event(BootLogEvent::IDENTIFY, 305, "ESC [ ? 1 ; L c ESC ESC"),
      Event(BootLogEvent::TEXT, Go, "go"),
      Event(BootLogEvent::IO_VALUE, Go + 1, "", 0x10),
      Event(BootLogEvent::TEXT, Go + 20, "dxe-ipl: hand-off with the HOB list at 0x01020000"),
      Event(BootLogEvent::TEXT, Go + 21, "hand-off report: hob-list=0x01020000"),
      Event(BootLogEvent::TSC_RATE, Go + 40, "", 1000),
      PerfLine(Go + 41, 0, "PreMem", 0, 1000 * (Go + 10)),
      PerfLine(Go + 41, 1, "Serial", 50000, 100000),
      PerfLine(Go + 41, 2, "PEIM", 1000 * (Go + 1), 1000 * (Go + 5),
               "E3DAA617-FF11-4BE6-B926-B7B4E8324A46", "FindFv"),
      PerfLine(Go + 42, 3, "PostMem", 1000 * (Go + 11), 1000 * (Go + 20)),
      Event(BootLogEvent::END, Go + 60, "the line closed"),
  };
}

TEST(PerfLog, AStopRunsFromItsMarkerToTheEchoOfTheLineThatResumedIt) {
  const PerfEvidence Evidence = PerfEvidenceFromEvents(LoggedBoot(4000));
  EXPECT_EQ(Evidence.TicksPerMs, 1000u);
  ASSERT_EQ(Evidence.Records.size(), 4u);
  EXPECT_EQ(Evidence.Records[2].Name, "FindFv");
  EXPECT_TRUE(Evidence.Records[2].IsPeim());
  ASSERT_EQ(Evidence.Stops.size(), 1u);
  EXPECT_EQ(Evidence.Stops[0].Began, At(300));
  EXPECT_EQ(Evidence.Stops[0].Resumed, At(4400));
  EXPECT_FALSE(Evidence.Stops[0].StillHeld);
  EXPECT_EQ(Evidence.Stops[0].What, "vector 3");
  // The state marker follows Serial's end; the hand-off line PostMem's.
  ASSERT_EQ(Evidence.Anchors.size(), 2u);
  EXPECT_EQ(Evidence.Anchors[0].Ticks, 100000u);
  EXPECT_EQ(Evidence.Anchors[0].At, At(100));
  EXPECT_EQ(Evidence.Anchors[1].Ticks, 4420000u);
  EXPECT_EQ(Evidence.Anchors[1].At, At(4420));

  // Both points on one line of 1000 ticks a millisecond: the stop lands exactly.
  const PerfBoot Boot = PerfBootMake(Evidence);
  ASSERT_EQ(Boot.Stops.size(), 1u);
  EXPECT_EQ(Boot.Stops[0].Begin, 300000u);
  EXPECT_EQ(Boot.Stops[0].End, 4400000u);
}

TEST(PerfLog, OnlyTheLastBootCountsAndAStopNeverResumedIsStillHeld) {
  // A boot that stopped and was reset, then a second that reached its report.
  std::vector<BootLogEvent> Events = {
      Event(BootLogEvent::STATE, 0),
      Event(BootLogEvent::EXCEPTION, 10, "", 14),
      Event(BootLogEvent::PROMPT, 11),
      Event(BootLogEvent::TEXT, 50, "reset"),
  };
  for (BootLogEvent Later : LoggedBoot(100)) {
    Later.Time += std::chrono::seconds(60);
    Events.push_back(Later);
  }
  PerfEvidence Evidence = PerfEvidenceFromEvents(Events);
  ASSERT_EQ(Evidence.Stops.size(), 1u);
  EXPECT_EQ(Evidence.Stops[0].What, "vector 3");

  // Held at the prompt when the log ends: held to the log's last event.
  const std::vector<BootLogEvent> Held = {
      Event(BootLogEvent::STATE, 0), Event(BootLogEvent::EXCEPTION, 10, "", 3),
      Event(BootLogEvent::PROMPT, 11), Event(BootLogEvent::END, 9000, "stopped by signal")};
  Evidence = PerfEvidenceFromEvents(Held);
  ASSERT_EQ(Evidence.Stops.size(), 1u);
  EXPECT_TRUE(Evidence.Stops[0].StillHeld);
  EXPECT_EQ(Evidence.Stops[0].Resumed, At(9000));
  EXPECT_TRUE(Evidence.Records.empty());
}

TEST(PerfLog, AFileOfJsonLinesReadsBackOrSaysWhichLineIsNot) {
  const WallClock::time_point Start = At(0);
  std::string Text;
  for (const BootLogEvent &Logged : LoggedBoot(10)) Text += BootLogEventJson(Logged, Start) + "\n";
  Text += "\n";  // a blank line is no event, and no fault
  const std::vector<BootLogEvent> Events = PerfLogRead(Text);
  EXPECT_EQ(Events, LoggedBoot(10));
  try {
    PerfLogRead(BootLogEventJson(LoggedBoot(10)[0], Start) + "\n{\"time\":1}\n");
    ADD_FAILURE() << "read";
  } catch (const ToolError &Error) {
    EXPECT_EQ(std::string(Error.what()).rfind("line 2: ", 0), 0u) << Error.what();
  }
}

}  // namespace
}  // namespace peihost
