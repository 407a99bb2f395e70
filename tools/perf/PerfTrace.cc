// The trace-event file.
#include <cstdio>

#include "tools/base/GuidText.h"
#include "tools/base/Json.h"
#include "tools/base/ToolError.h"
#include "tools/perf/PerfRender.h"

namespace peihost {

namespace {

// The events share one process number, so a viewer groups the three tracks under it.
constexpr int PROCESS = 1;
// Thread numbers, each shown as a track of its own. They start at 1 because Metadata takes 0 to
// mean no thread.
constexpr int PHASES = 1, PEIMS = 2, STOPS = 3;

// Trace events give times in microseconds, so three decimals keep nanoseconds: 1.5 becomes
// "1.500". The fixed format never yields an exponent.
std::string Micro(double Value) {
  char Text[40];
  std::snprintf(Text, sizeof Text, "%.3f", Value);
  return Text;
}

// An "M" event gives a process or thread its shown name. Only Name is quoted for JSON; What goes
// in as it is and must be plain text.
std::string Metadata(const char *What, int Thread, const std::string &Name) {
  std::string Event =
      "{\"name\":\"" + std::string(What) + "\",\"ph\":\"M\",\"pid\":" + std::to_string(PROCESS);
  if (Thread) Event += ",\"tid\":" + std::to_string(Thread);
  return Event + ",\"args\":{\"name\":" + JsonQuote(Name) + "}}";
}

}  // namespace

// Gathers the events as finished JSON objects, then joins them. It refuses a layout without a rate
// because ts and dur must be times, and ticks can't be turned into them.
std::string PerfTraceJson(const PerfLayout &Layout) {
  if (!Layout.HasRate())
    throw ToolError("no time-stamp rate is known: the trace needs one (the hand-off report's)");
  std::vector<std::string> Events = {
      Metadata("process_name", 0, "boot (running time: the stops in the agent taken out)"),
      Metadata("thread_name", PHASES, "phases"),
      Metadata("thread_name", PEIMS, "PEIMs"),
      Metadata("thread_name", STOPS, "stopped in the agent"),
  };
  for (const PerfRow &Row : Layout.Rows) {
    if (Row.Invalid) continue;
    // Starts are in running time, so a record that follows a stop moves left by the length of that
    // stop.
    const double Start = Layout.Us(Layout.RunningAt(Row.Start));
    // An "X" event carries its start and its length together, so no matching end event is needed.
    std::string Event = "{\"name\":" + JsonQuote(Row.Record.Label()) + ",\"cat\":\"" +
                        (Row.Phase ? "phase" : "peim") + "\",\"ph\":\"X\",\"ts\":" + Micro(Start) +
                        ",\"dur\":" + Micro(Layout.Us(Row.Running())) +
                        ",\"pid\":" + std::to_string(PROCESS) +
                        ",\"tid\":" + std::to_string(Row.Phase ? PHASES : PEIMS) + ",\"args\":{";
    Event += "\"index\":" + std::to_string(Row.Record.Index);
    Event += ",\"token\":" + JsonQuote(Row.Record.Token);
    if (!Row.Phase) Event += ",\"file\":" + JsonQuote(GuidFormat(Row.Record.File));
    // These are the record's own ticks, stops included, so they can differ from what ts and dur
    // would give.
    Event += ",\"start_ticks\":" + std::to_string(Row.Record.Start);
    Event += ",\"end_ticks\":" + std::to_string(Row.Record.End);
    Event += ",\"stopped_us\":" + Micro(Layout.Us(Row.Stopped));
    Event += std::string(",\"open\":") + (Row.Open ? "true" : "false");
    Events.push_back(Event + "}}");
  }
  for (const PerfStop &Stop : Layout.Stops) {
    const double Length = Layout.Us(Stop.End - Stop.Begin);
    // A stop takes up no running time, so it is an instant ("i") with global scope ("g"), and its
    // length is told in the name and the arguments.
    Events.push_back(
        "{\"name\":" + JsonQuote("stopped " + PerfLengthText(Length)) +
        ",\"cat\":\"stop\",\"ph\":\"i\",\"s\":\"g\",\"ts\":" +
        Micro(Layout.Us(Layout.RunningAt(Stop.Begin))) + ",\"pid\":" + std::to_string(PROCESS) +
        ",\"tid\":" + std::to_string(STOPS) + ",\"args\":{\"stopped_us\":" + Micro(Length) +
        ",\"what\":" + JsonQuote(Stop.What) + ",\"begin_ticks\":" + std::to_string(Stop.Begin) +
        ",\"end_ticks\":" + std::to_string(Stop.End) +
        ",\"counted\":" + (Stop.Counted ? "true" : "false") + "}}");
  }
  std::string Json = "{\"traceEvents\":[\n";
  // JSON allows no comma after the last element. The four metadata events are there even when the
  // layout has no rows.
  for (size_t At = 0; At < Events.size(); At++)
    Json += Events[At] + (At + 1 < Events.size() ? ",\n" : "\n");
  Json += "],\n\"displayTimeUnit\":\"ms\",\n\"otherData\":{\"ticks_per_ms\":" +
          std::to_string(Layout.TicksPerMs) + ",\"rate_source\":" + JsonQuote(Layout.RateSource) +
          ",\"running_us\":" + Micro(Layout.Us(Layout.RunningTotal())) +
          ",\"stopped_us\":" + Micro(Layout.Us(Layout.StoppedTotal())) + "}}\n";
  return Json;
}

}  // namespace peihost
