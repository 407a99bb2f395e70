// The boot as the machine's line shows it, through the agent's remote protocol:
// followed from here to the end of the run, or read at the stop it is held at.
//
// Following, the host is the agent's host: at every stop it reads the time-stamp
// counter (MSR 0x10) at once, and again just before it resumes the machine, so the
// stop is counted in the counter's own ticks; only its edges (from the stop's first
// sign on the line to the first read, from the last read to the resume's reply)
// come from the host's clock, a few milliseconds at the calibrated rate. The
// hand-off report at the end gives the records and the rate.
//
// At a stop, the records are read from memory: the core's private data is found
// on the stack above the stopped code (its signature, the PeiServices pointer aimed
// at its own services table), its HOB list walked to the performance table. The
// services pointer the core also leaves in MM7 is of no use here: the agent does
// not save the MMX state at a stop.
#pragma once

#include <functional>
#include <string>

#include "tools/line/Transport.h"
#include "tools/perf/Perf.h"
#include "tools/remote/RemoteClient.h"

namespace peihost {

struct PerfMachineSettings {
  Milliseconds ReplyTimeout{2000};
  // The longest the machine may run between two stops, or from the last to the
  // end of the run.
  Milliseconds RunLimit{std::chrono::seconds(120)};
  // Console text as it arrives (the identify queries taken out), for a person.
  std::function<void(std::string_view)> ConsoleText;
};

// Follows the boot until the line closes (the run ended): every stop counted and
// resumed. The evidence holds what the hand-off report gave, if it came.
PerfEvidence PerfFollow(Transport &Line, const PerfMachineSettings &Settings);

// Reads the records at the stop the machine is held at and leaves it held (the
// session detaches). Open records are counted to the counter read there; the rate
// is measured there against the host's clock.
PerfEvidence PerfReadAtStop(Transport &Line, const PerfMachineSettings &Settings);

// The core's private data in Stack (bytes read at Address): its address, or 0.
uint32_t PerfPrivateDataFind(const std::vector<uint8_t> &Stack, uint32_t Address);

}  // namespace peihost
