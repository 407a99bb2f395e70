// peihost perf --log on any file: the boot log's JSON lines read back, the stops
// and records found in them, laid out and drawn. Checked: nothing crashes or reads
// outside its input; a line read back writes out as the same event; every row's
// running time fits inside the boot; the trace is JSON that reads back.
#include <cstdlib>
#include <string>
#include <string_view>

#include "tools/base/Json.h"
#include "tools/base/ToolError.h"
#include "tools/perf/PerfEvents.h"
#include "tools/perf/PerfRender.h"

namespace {

void Check(bool Holds) {
  if (!Holds) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *Data, size_t Size) {
  using namespace peihost;
  const std::string_view Text((const char *)Data, Size);
  std::vector<BootLogEvent> Events;
  try {
    Events = PerfLogRead(Text);
  } catch (const ToolError &) {
    return 0;
  }
  const WallClock::time_point Start = Events.empty() ? WallClock::time_point() : Events[0].Time;
  for (const BootLogEvent &Event : Events) {
    const BootLogEvent Again = BootLogEventFromJson(BootLogEventJson(Event, Start));
    Check(Again.Type == Event.Type && Again.Time == Event.Time);
  }
  const PerfLayout Layout = PerfLayoutMake(PerfBootMake(PerfEvidenceFromEvents(Events)));
  for (const PerfRow &Row : Layout.Rows)
    Check(Row.Invalid || Row.Running() <= Layout.Finish - Layout.Origin);
  PerfTableText(Layout);
  if (Layout.HasRate() && !Layout.Rows.empty()) {
    JsonParse(PerfTraceJson(Layout));
    PerfSvg(Layout, "fuzz");
  }
  return 0;
}
