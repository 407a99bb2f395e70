// The boot laid out for the picture, the trace and the table: one row for each
// record in the order they started, on an axis of running time, the time from the
// first mark with every stop taken out. Each stop keeps its place on that axis
// (where the machine was when it stopped) and its length beside it.
#pragma once

#include <string>
#include <vector>

#include "tools/perf/Perf.h"

namespace peihost {

struct PerfRow {
  PerfRecord Record;
  bool Phase = false;           // one of the core's phases, not a PEIM
  bool Open = false;            // no end mark: it runs to the reading (or to the last mark)
  bool Invalid = false;         // it ends before it starts: not drawn, listed
  uint64_t Start = 0, End = 0;  // ticks; End as drawn
  uint64_t Stopped = 0;         // ticks of [Start, End] inside stops
  uint64_t Running() const { return End - Start - Stopped; }
};

struct PerfLayout {
  std::vector<PerfRow> Rows;
  std::vector<PerfStop> Stops;      // inside [Origin, Finish], not overlapping, in order
  uint64_t Origin = 0, Finish = 0;  // ticks: the first start, the last end (or the reading)
  uint32_t TicksPerMs = 0;
  std::string RateSource;
  bool AtStop = false;  // read at a stop: open records run to the reading
  std::vector<std::string> Notes;

  // Ticks since Origin with the stops before Ticks taken out.
  uint64_t RunningAt(uint64_t Ticks) const;
  uint64_t RunningTotal() const { return RunningAt(Finish); }
  uint64_t StoppedTotal() const;
  // Ticks as milliseconds or microseconds at the layout's rate (0 without one).
  double Ms(uint64_t Ticks) const;
  double Us(uint64_t Ticks) const { return Ms(Ticks) * 1000; }
  bool HasRate() const { return TicksPerMs != 0; }
};

PerfLayout PerfLayoutMake(const PerfBoot &Boot);

}  // namespace peihost
