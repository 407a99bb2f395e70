// A picture of the boot from its performance records: the core's phases and every
// PEIM it ran, each between two time-stamp counter values, with the time the
// machine spent stopped in the debug agent taken out of them.
//
// The records come from the hand-off report (on the line, or in a boot log) or from
// the table itself, read from the machine's memory at a stop. The stops come from
// what the host saw on the line: a stop under the remote protocol is measured with
// the counter itself (MSR 0x10 read as the stop begins and again just before the
// machine is resumed); a stop in a boot log only with the host's clock (from the
// exception marker to the echo of the line that resumed), put on the counter's
// scale through points whose count is known.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "EfiTypes.h"

namespace peihost {

using WallClock = std::chrono::system_clock;

// One measurement of the table.
struct PerfRecord {
  uint32_t Index = 0;  // its entry: the table keeps them in the order they were started
  std::string Token;   // PreMem, Serial, PostMem, DisMem, or PEIM
  EFI_GUID File{};     // the PEIM file's name; all zero for the core's phases
  std::string Name;    // the module's name, "" when nothing named it
  uint64_t Start = 0;  // time-stamp ticks
  uint64_t End = 0;    // 0 while the measurement is open

  bool IsPeim() const;
  // The module's name, else the file's GUID, else the token.
  std::string Label() const;
};

// A host time whose counter value is known: a counter read, or a line printed
// right after a mark was taken.
struct PerfTscRead {
  uint64_t Ticks = 0;
  WallClock::time_point At;  // when the host had the reply or the line
};

// A stop as the host saw it on the line.
struct PerfStopSeen {
  WallClock::time_point Began;    // its first sign: the exception's report or notification
  WallClock::time_point Resumed;  // the reply to the resume, or the echo of the line that resumed
  bool BeganUnseen = false;       // under way when the host came: Began is when it came
  bool StillHeld = false;         // not resumed when the host stopped looking
  std::optional<PerfTscRead> First, Last;  // the counter read at the stop's start and end
  std::string What;                        // "vector 3"
};

// A stop on the counter's scale.
struct PerfStop {
  uint64_t Begin = 0, End = 0;  // ticks
  std::string What;
  bool BeganUnseen = false, StillHeld = false;
  bool Counted = false;  // the counter was read at the stop: exact between the reads
  double HostMs = 0;     // the part of the length taken from the host's clock
};

// What a boot's log or line showed, before the stops are put on the counter's scale.
struct PerfEvidence {
  std::vector<PerfRecord> Records;
  uint32_t TicksPerMs = 0;  // 0: unknown
  std::string RateSource;   // whose calibration that is
  bool RateGiven = false;   // by the person: taken as it is
  std::vector<PerfTscRead> Anchors;
  std::vector<PerfStopSeen> Stops;
  std::optional<uint64_t> Now;     // the records were read at a stop, at this count
  std::vector<std::string> Notes;  // how the figures were had, for the person reading them
};

struct PerfBoot {
  std::vector<PerfRecord> Records;
  std::vector<PerfStop> Stops;
  uint32_t TicksPerMs = 0;
  std::string RateSource;
  std::optional<uint64_t> Now;
  std::vector<std::string> Notes;
};

// Puts the stops on the counter's scale. A host time maps through the two anchors
// around it (both clocks run on through a stop, so any two points fix the line),
// else from the nearest anchor at the calibrated rate; a stop that cannot be placed
// is dropped. Anchors include the stops' own counter reads.
//
// The rate: the hand-off report measures it over 10 ms, which a loaded host can
// spoil; two anchors far apart measure it against the host's clock. When the two
// differ by more than 1%, the host's is taken and a note says so.
PerfBoot PerfBootMake(const PerfEvidence &Evidence);

// The PEIMs' module names by file GUID, for records the report left unnamed and
// in place of the report's own names: from the images in an image's volumes.
struct PerfModuleName {
  EFI_GUID File;
  std::string Name;
};
std::vector<PerfModuleName> PerfModuleNamesFromImage(const std::vector<uint8_t> &Image);
void PerfNameRecords(std::vector<PerfRecord> &Records, const std::vector<PerfModuleName> &Names);

// The table's bytes (PERF_MARK_TABLE, as it lies in its GUID HOB) decoded; a
// ToolError for a count beyond the table.
std::vector<PerfRecord> PerfRecordsFromTable(const std::vector<uint8_t> &Table);

}  // namespace peihost
