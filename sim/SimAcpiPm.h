// The registers of the ACPI block's PM1 group and the PM timer's behaviour, as a
// test sets and reads them; where the block is decoded is the LPC bridge's.
#pragma once

#include <cstdint>
#include <deque>

namespace sim {

struct AcpiPmRegisters {
  uint16_t Pm1Status = 0x0001;  // write-1-to-clear; QEMU shows the timer status set
  uint16_t Pm1Enable = 0;
  uint16_t Pm1Control = 0;  // sleep-enable (bit 13) never reads back
  // PM timer: values returned first, one per read (whole 32-bit values, so the
  // firmware's masking shows); afterwards the counter runs on from the last one.
  std::deque<uint32_t> PmTimerScript;
  // As QEMU's timer under TCG: a read takes PmTimerReadNanoseconds of virtual
  // time, a fraction of a tick (279 ns), so a value repeats several times; every
  // PmTimerStallEvery-th read (0: none) takes PmTimerStallNanoseconds more, so
  // the counter jumps tens of ticks. QEMU 7.2 showed each value 5 or 6 times in a
  // row to a tight loop of reads, and a jump of about 65 ticks every few thousand.
  uint64_t PmTimerReadNanoseconds = 50;
  uint32_t PmTimerStallEvery = 500;
  uint64_t PmTimerStallNanoseconds = 18000;
  // On, every read sees the counter at least one tick further (never a repeat).
  bool PmTimerTicksEveryRead = false;
};

}  // namespace sim
