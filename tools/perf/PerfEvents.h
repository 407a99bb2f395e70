// The evidence in a boot's events, as peihost log writes them or as the console's
// text decodes: the hand-off report's records and rate, the stops the exception
// markers begin, and the host times whose count is known.
#pragma once

#include <string_view>
#include <vector>

#include "tools/bootlog/BootLog.h"
#include "tools/perf/Perf.h"

namespace peihost {

// The lines the stand-in DXE IPL prints right after the core's last mark (PostMem's
// end), before its report: the first one found is taken as printed at that count.
extern const char *const PERF_HAND_OFF_LINES[2];

// The last boot among the events (a reset starts another: the agent's state marker
// begins each): its records, rate, stops and anchors. A stop runs from its
// exception marker to the first line after its last prompt, the echo of the line
// that resumed it.
PerfEvidence PerfEvidenceFromEvents(const std::vector<BootLogEvent> &Events);

// A file written by peihost log: one JSON event a line; a ToolError naming the
// line that is not one.
std::vector<BootLogEvent> PerfLogRead(std::string_view Text);

}  // namespace peihost
