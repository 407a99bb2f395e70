// The laid-out boot as a person or a viewer reads it: a table of text, a Chrome
// trace-event file (for Perfetto or the browser's tracing view) and an SVG
// timeline.
#pragma once

#include <string>

#include "tools/perf/PerfLayout.h"

namespace peihost {

// One line a record (start and running time on the running axis, time stopped
// inside it), then the stops. Without a rate the figures are in ticks.
std::string PerfTableText(const PerfLayout &Layout);

// {"traceEvents": [...]}: a complete event ("ph": "X", ts and dur in microseconds)
// for every phase (thread 1) and every PEIM (thread 2), on the running axis, so
// that a phase is as long as it ran; each stop an instant event across all
// threads at its place, its length in its args. A ToolError without a rate.
std::string PerfTraceJson(const PerfLayout &Layout);

// The timeline: a row a record, the axis in milliseconds of running time, each stop
// a hatched band of its own width with its length on it. When the PEIMs take a
// small part of the boot, a second panel shows their stretch of it at a larger
// scale. A ToolError without a rate.
std::string PerfSvg(const PerfLayout &Layout, const std::string &Title);

// "3.502 s", "12.345 ms", "94 us": a length for a label.
std::string PerfLengthText(double Microseconds);

}  // namespace peihost
