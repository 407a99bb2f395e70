// The stops put on the counter's scale.
#include <algorithm>
#include <cmath>

#include "tools/perf/Perf.h"

namespace peihost {

namespace {

// Two anchors closer than this in host time are too close to fix a rate between
// them: the host's times carry the line's latency, a fraction of a millisecond.
constexpr double ANCHOR_SPAN_MS = 50;
// Anchors this far apart measure the rate to a part in a thousand: each carries a
// few milliseconds (the line's latency, the work between a mark and its line).
constexpr double RATE_SPAN_MS = 2000;
constexpr double RATE_AGREEMENT = 0.01;

double MsBetween(WallClock::time_point From, WallClock::time_point To) {
  return (double)std::chrono::duration_cast<std::chrono::microseconds>(To - From).count() / 1e3;
}

class TickScale {
 public:
  TickScale(std::vector<PerfTscRead> Anchors, uint32_t TicksPerMs)
      : Anchors_(std::move(Anchors)), TicksPerMs_(TicksPerMs) {
    std::sort(Anchors_.begin(), Anchors_.end(),
              [](const PerfTscRead &A, const PerfTscRead &B) { return A.At < B.At; });
  }

  // The count at host time At; none when nothing fixes it.
  std::optional<double> At(WallClock::time_point At) const {
    if (Anchors_.empty()) return std::nullopt;
    const PerfTscRead *Before = nullptr, *After = nullptr;
    for (const PerfTscRead &Anchor : Anchors_) {
      if (Anchor.At <= At) Before = &Anchor;
      if (Anchor.At >= At && !After) After = &Anchor;
    }
    if (Before && After && MsBetween(Before->At, After->At) >= ANCHOR_SPAN_MS &&
        After->Ticks > Before->Ticks) {
      const double Part = MsBetween(Before->At, At) / MsBetween(Before->At, After->At);
      return (double)Before->Ticks + Part * (double)(After->Ticks - Before->Ticks);
    }
    const std::optional<double> Rate = TicksPerMs();
    if (!Rate) return std::nullopt;
    const PerfTscRead *Nearest = Before;
    if (!Nearest || (After && MsBetween(At, After->At) < MsBetween(Before->At, At)))
      Nearest = After;
    return (double)Nearest->Ticks + MsBetween(Nearest->At, At) * *Rate;
  }

  // The calibration, else the rate between the two anchors farthest apart.
  std::optional<double> TicksPerMs() const {
    if (TicksPerMs_ != 0) return (double)TicksPerMs_;
    if (Anchors_.size() < 2) return std::nullopt;
    const PerfTscRead &First = Anchors_.front(), &Last = Anchors_.back();
    if (MsBetween(First.At, Last.At) < ANCHOR_SPAN_MS || Last.Ticks <= First.Ticks)
      return std::nullopt;
    return (double)(Last.Ticks - First.Ticks) / MsBetween(First.At, Last.At);
  }

 private:
  std::vector<PerfTscRead> Anchors_;
  uint32_t TicksPerMs_;
};

uint64_t Ticks(double Count) { return (uint64_t)std::clamp(std::round(Count), 0.0, 9e18); }

}  // namespace

PerfBoot PerfBootMake(const PerfEvidence &Evidence) {
  PerfBoot Boot;
  Boot.Records = Evidence.Records;
  Boot.TicksPerMs = Evidence.TicksPerMs;
  Boot.RateSource = Evidence.RateSource;
  Boot.Now = Evidence.Now;
  Boot.Notes = Evidence.Notes;

  std::vector<PerfTscRead> Anchors = Evidence.Anchors;
  for (const PerfStopSeen &Seen : Evidence.Stops)
    for (const std::optional<PerfTscRead> &Read : {Seen.First, Seen.Last})
      if (Read) Anchors.push_back(*Read);
  if (!Evidence.RateGiven && Anchors.size() >= 2) {
    const auto [First, Last] =
        std::minmax_element(Anchors.begin(), Anchors.end(),
                            [](const PerfTscRead &A, const PerfTscRead &B) { return A.At < B.At; });
    const double Span = MsBetween(First->At, Last->At);
    const double HostRate =
        Span > 0 && Last->Ticks > First->Ticks ? (double)(Last->Ticks - First->Ticks) / Span : 0;
    const double Off = Boot.TicksPerMs ? (double)Boot.TicksPerMs / HostRate - 1 : 1;
    if (Span >= RATE_SPAN_MS && HostRate >= 1 && HostRate < UINT32_MAX &&
        std::fabs(Off) > RATE_AGREEMENT) {
      char Note[200];
      if (Boot.TicksPerMs) {
        std::snprintf(Note, sizeof Note,
                      "%s, %u ticks per ms, is %+.1f%% off the host's measure over %.3f s: the "
                      "host's is used",
                      Boot.RateSource.c_str(), Boot.TicksPerMs, Off * 100, Span / 1e3);
        Boot.Notes.push_back(Note);
      }
      Boot.TicksPerMs = (uint32_t)std::lround(HostRate);
      std::snprintf(Note, sizeof Note, "the host's measure between two points %.3f s apart",
                    Span / 1e3);
      Boot.RateSource = Note;
    }
  }
  const TickScale Scale(Anchors, Boot.TicksPerMs);

  for (const PerfStopSeen &Seen : Evidence.Stops) {
    PerfStop Stop;
    Stop.What = Seen.What;
    Stop.BeganUnseen = Seen.BeganUnseen;
    Stop.StillHeld = Seen.StillHeld;
    std::optional<double> Begin, End;
    if (Seen.First && Seen.Last) {
      // Exact between the two reads; only the edges (the first sign of the stop to
      // the first read, the last read to the resume) come from the host's clock.
      Stop.Counted = true;
      const std::optional<double> Rate = Scale.TicksPerMs();
      const double Before = Seen.BeganUnseen ? 0 : MsBetween(Seen.Began, Seen.First->At);
      const double After = Seen.StillHeld ? 0 : MsBetween(Seen.Last->At, Seen.Resumed);
      const double Edges = Rate ? std::max(Before, 0.0) + std::max(After, 0.0) : 0;
      Begin = (double)Seen.First->Ticks - (Rate ? std::max(Before, 0.0) * *Rate : 0);
      End = (double)Seen.Last->Ticks + (Rate ? std::max(After, 0.0) * *Rate : 0);
      Stop.HostMs = Edges;
    } else {
      Begin = Scale.At(Seen.Began);
      End = Scale.At(Seen.Resumed);
      Stop.HostMs = MsBetween(Seen.Began, Seen.Resumed);
    }
    if (!Begin || !End || *End < *Begin) continue;
    Stop.Begin = Ticks(*Begin);
    Stop.End = Ticks(*End);
    Boot.Stops.push_back(Stop);
  }
  std::sort(Boot.Stops.begin(), Boot.Stops.end(),
            [](const PerfStop &A, const PerfStop &B) { return A.Begin < B.Begin; });
  return Boot;
}

}  // namespace peihost
