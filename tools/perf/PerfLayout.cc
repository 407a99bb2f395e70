/*
 * Turns one boot's records and stops into rows and an axis of running time. PerfLayoutMake first
 * settles where the boot begins and ends, then clips the stops to that span and merges them, and
 * only then builds the rows; the order matters, since each step reads what the one before it
 * wrote. RunningAt and the rows' stopped time add the stops up one by one, which counts no tick
 * twice only because the merged stops do not overlap.
 */
#include "tools/perf/PerfLayout.h"

#include <algorithm>

namespace peihost {

namespace {

// Intervals that do not meet give 0 instead of wrapping below zero: [10, 50] against a stop of
// [40, 70] gives 10.
uint64_t Overlap(uint64_t Begin, uint64_t End, const PerfStop &Stop) {
  const uint64_t From = std::max(Begin, Stop.Begin), To = std::min(End, Stop.End);
  return To > From ? To - From : 0;
}

}  // namespace

uint64_t PerfLayout::RunningAt(uint64_t Ticks) const {
  // Without the clamp, a count before Origin would wrap in the subtraction below.
  Ticks = std::clamp(Ticks, Origin, Finish);
  uint64_t Stopped = 0;
  for (const PerfStop &Stop : Stops) Stopped += Overlap(Origin, Ticks, Stop);
  return Ticks - Origin - Stopped;
}

uint64_t PerfLayout::StoppedTotal() const {
  uint64_t Stopped = 0;
  for (const PerfStop &Stop : Stops) Stopped += Stop.End - Stop.Begin;
  return Stopped;
}

double PerfLayout::Ms(uint64_t Ticks) const {
  return TicksPerMs ? (double)Ticks / (double)TicksPerMs : 0;
}

PerfLayout PerfLayoutMake(const PerfBoot &Boot) {
  PerfLayout Layout;
  Layout.TicksPerMs = Boot.TicksPerMs;
  Layout.RateSource = Boot.RateSource;
  Layout.AtStop = Boot.Now.has_value();
  Layout.Notes = Boot.Notes;

  bool Any = false;
  for (const PerfRecord &Record : Boot.Records) {
    const bool Closed = Record.End != 0;
    // A record that ends before it starts must not stretch the axis; it still gets a row below,
    // marked invalid.
    if (Closed && Record.End < Record.Start) continue;
    Layout.Origin = Any ? std::min(Layout.Origin, Record.Start) : Record.Start;
    Layout.Finish =
        std::max(Any ? Layout.Finish : Record.Start, Closed ? Record.End : Record.Start);
    Any = true;
  }
  if (Boot.Now && (!Any || *Boot.Now > Layout.Finish)) {
    if (!Any) Layout.Origin = *Boot.Now;
    Layout.Finish = *Boot.Now;
  }

  // Stops clipped to the boot and merged where they overlap.
  std::vector<PerfStop> Stops = Boot.Stops;
  std::sort(Stops.begin(), Stops.end(),
            [](const PerfStop &A, const PerfStop &B) { return A.Begin < B.Begin; });
  for (PerfStop Stop : Stops) {
    Stop.Begin = std::max(Stop.Begin, Layout.Origin);
    Stop.End = std::min(Stop.End, Layout.Finish);
    if (Stop.End <= Stop.Begin) continue;
    // Stops that only touch are merged too.
    if (!Layout.Stops.empty() && Stop.Begin <= Layout.Stops.back().End) {
      PerfStop &Last = Layout.Stops.back();
      Last.End = std::max(Last.End, Stop.End);
      Last.HostMs += Stop.HostMs;
      Last.What += ", " + Stop.What;
      continue;
    }
    Layout.Stops.push_back(Stop);
  }

  for (const PerfRecord &Record : Boot.Records) {
    PerfRow Row;
    Row.Record = Record;
    Row.Phase = !Record.IsPeim();
    Row.Start = Record.Start;
    if (Record.End == 0) {
      Row.Open = true;
      Row.End = std::max(Record.Start, Layout.Finish);
    } else if (Record.End < Record.Start) {
      Row.Invalid = true;
      Row.End = Record.Start;
    } else {
      Row.End = Record.End;
    }
    for (const PerfStop &Stop : Layout.Stops) Row.Stopped += Overlap(Row.Start, Row.End, Stop);
    Layout.Rows.push_back(Row);
  }
  // Stable, so that records with equal starts keep the order they had in the boot.
  std::stable_sort(Layout.Rows.begin(), Layout.Rows.end(),
                   [](const PerfRow &A, const PerfRow &B) { return A.Start < B.Start; });
  return Layout;
}

}  // namespace peihost
