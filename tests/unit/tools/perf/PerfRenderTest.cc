// The laid-out boot as the table, the trace-event file and the SVG: what a viewer
// needs of the trace (JSON, complete events that nest, the stop apart), the table's
// figures, and the picture's words.
#include <gtest/gtest.h>

#include "PerfTestRecords.h"
#include "tools/base/Json.h"
#include "tools/base/ToolError.h"
#include "tools/perf/PerfRender.h"

namespace peihost {
namespace {

// 1000 ticks a millisecond: a tick is a microsecond. PreMem holds a stop of 3 s
// inside the PEIM A.
PerfLayout BootWithAStop() {
  // The marks run from 0 to 3020000 and the stop takes 3000000 of that, so the axis is 20000
  // ticks, or 20 ms. The stop begins 1000 ticks into A and ends 2000 before A does, which leaves A
  // 3000 running. The angle brackets in A's name are there for the escaping checks.
  PerfBoot Boot;
  Boot.TicksPerMs = 1000;
  Boot.RateSource = "the test's";
  Boot.Records = {Record(0, "PreMem", 0, 3010000), Record(1, "Serial", 1000, 2000),
                  Peim(2, "A<1>", 5000, 3008000), Record(3, "PostMem", 3010000, 3020000),
                  Peim(4, "B", 3011000, 3015000)};
  Boot.Stops = {Stop(6000, 3006000)};
  return PerfLayoutMake(Boot);
}

TEST(PerfRender, TheTraceIsJsonWithNestedCompleteEventsAndTheStopApart) {
  const JsonValue Trace = JsonParse(PerfTraceJson(BootWithAStop()));
  const JsonValue *Events = Trace.Find("traceEvents");
  ASSERT_TRUE(Events && Events->Is(JsonValue::ARRAY));
  struct Slice {
    std::string Name;
    double Ts, Dur;
    int Tid;
  };
  std::vector<Slice> Slices;
  // This points into Trace, which must stay alive and unchanged until the last check.
  const JsonValue *Instant = nullptr;
  for (const JsonValue &E : Events->Items) {
    ASSERT_TRUE(E.Find("name") && E.Find("name")->Is(JsonValue::STRING));
    ASSERT_TRUE(E.Find("ph") && E.Find("pid") && E.Find("pid")->Is(JsonValue::NUMBER));
    const std::string Ph = E.Find("ph")->Text;
    // Metadata events describe the process and its threads and need no time stamp, so they are
    // passed over before "ts" is required.
    if (Ph == "M") continue;
    ASSERT_TRUE(E.Find("ts") && E.Find("ts")->Is(JsonValue::NUMBER) && E.Find("tid"));
    if (Ph == "i") {
      Instant = &E;
      continue;
    }
    ASSERT_EQ(Ph, "X");
    ASSERT_TRUE(E.Find("dur") && E.Find("dur")->Is(JsonValue::NUMBER));
    Slices.push_back({E.Find("name")->Text, E.Find("ts")->Number, E.Find("dur")->Number,
                      (int)E.Find("tid")->Number});
  }
  // There is one slice for each record, in order of start; the indices used below rely on that.
  ASSERT_EQ(Slices.size(), 5u);
  // Running time: PreMem ran 10 ms, A 3 ms; the 3 s stop is neither's.
  EXPECT_EQ(Slices[0].Name, "PreMem");
  EXPECT_DOUBLE_EQ(Slices[0].Dur, 10000);
  EXPECT_EQ(Slices[2].Name, "A<1>");
  // A starts before the stop, so its position is the raw 5000.
  EXPECT_DOUBLE_EQ(Slices[2].Ts, 5000);
  EXPECT_DOUBLE_EQ(Slices[2].Dur, 3000);
  EXPECT_DOUBLE_EQ(Slices[3].Ts, 10000) << "PostMem starts where PreMem ended";
  // On a thread, each slice lies within the one before it or after it.
  for (size_t A = 0; A < Slices.size(); A++)
    for (size_t B = A + 1; B < Slices.size(); B++) {
      // Slices on different threads may overlap freely; only those sharing one must nest.
      if (Slices[A].Tid != Slices[B].Tid) continue;
      // Touching ends count as apart: PreMem ends at 10000, exactly where PostMem starts.
      const bool Apart = Slices[A].Ts + Slices[A].Dur <= Slices[B].Ts ||
                         Slices[B].Ts + Slices[B].Dur <= Slices[A].Ts;
      const bool Inside = Slices[B].Ts >= Slices[A].Ts &&
                          Slices[B].Ts + Slices[B].Dur <= Slices[A].Ts + Slices[A].Dur;
      EXPECT_TRUE(Apart || Inside) << Slices[A].Name << " and " << Slices[B].Name;
    }
  ASSERT_TRUE(Instant);
  EXPECT_EQ(Instant->Find("s")->Text, "g") << "across every thread";
  EXPECT_DOUBLE_EQ(Instant->Find("ts")->Number, 6000) << "where PreMem had run 6 ms";
  // An instant event has no duration, so the length of the stop travels in its arguments, in
  // microseconds.
  EXPECT_DOUBLE_EQ(Instant->Find("args")->Find("stopped_us")->Number, 3000000);
  EXPECT_DOUBLE_EQ(Trace.Find("otherData")->Find("running_us")->Number, 20000);
}

TEST(PerfRender, TheTableGivesRunningAndStoppedTimeAndTheStopsAfter) {
  const std::string Table = PerfTableText(BootWithAStop());
  EXPECT_NE(Table.find("boot: 20.000 ms running from the first mark to the last, 3.000 s stopped"),
            std::string::npos)
      << Table;
  // The columns are the start in milliseconds on the running axis, then the running and the
  // stopped time in microseconds. The match includes the padding, so a changed column width fails
  // here.
  EXPECT_NE(Table.find("      0.000       10000     3000000  phase  PreMem\n"), std::string::npos)
      << Table;
  // Peim builds the GUID from the index plus one, so index 2 shows as 00000003.
  EXPECT_NE(Table.find("      5.000        3000     3000000  PEIM   A<1>  00000003-"),
            std::string::npos)
      << Table;
  EXPECT_NE(Table.find("  1  at 6.000 ms  3.000 s  vector 3; from the host's clock\n"),
            std::string::npos)
      << Table;
  EXPECT_EQ(PerfTableText(PerfLayoutMake(PerfBoot())), "no performance records\n");
}

TEST(PerfRender, ThePictureNamesEveryRecordAndItsStop) {
  const std::string Svg = PerfSvg(BootWithAStop(), "a & b");
  // Searching backwards from position 0 can match only at the very start, so this checks that the
  // text begins with the svg element.
  EXPECT_EQ(Svg.rfind("<svg xmlns=\"http://www.w3.org/2000/svg\"", 0), 0u);
  EXPECT_NE(Svg.find(">a &amp; b</text>"), std::string::npos);
  EXPECT_NE(Svg.find(">A&lt;1&gt;</text>"), std::string::npos) << "names are escaped";
  EXPECT_NE(Svg.find(">B</text>"), std::string::npos);
  EXPECT_NE(Svg.find(">stopped 3.000 s</text>"), std::string::npos);
  // The two escaped bytes are the micro sign in UTF-8.
  EXPECT_NE(Svg.find(">3000 \xC2\xB5s + 3.000 s stopped</text>"), std::string::npos);
  // On the running axis the PEIMs reach from 5000, where A starts, to 15000, where B ends: 10000
  // of 20000 ticks.
  EXPECT_EQ(Svg.find("the PEIMs' stretch"), std::string::npos)
      << "their stretch is half the boot: no second panel";

  // TicksPerMs is left unset. The picture and the trace need real time and throw without it, while
  // the table is still written and says that the rate is missing.
  PerfBoot NoRate;
  NoRate.Records = {Peim(0, "A", 1, 2)};
  EXPECT_THROW(PerfSvg(PerfLayoutMake(NoRate), "x"), ToolError);
  EXPECT_THROW(PerfTraceJson(PerfLayoutMake(NoRate)), ToolError);
  EXPECT_NE(PerfTableText(PerfLayoutMake(NoRate)).find("(no rate known)"), std::string::npos);
}

}  // namespace
}  // namespace peihost
