// The calibrated busy-wait on the ACPI power-management timer (3.579545 MHz,
// 24 bits, free-running). The timer is only read, never written.
#include "platform/MicroSecondDelay.h"

#include "platform/PortIo.h"

namespace {

// Reads the counter. A timer that is not decoded (the ACPI block not yet mapped)
// reads one fixed value for ever; a running one changes within a fraction of a
// microsecond, far sooner than PM_TIMER_STUCK_READS port reads. Stuck is set once
// that many reads in a row have seen the same value, so the wait can give up
// instead of hanging.
struct PmTimerReader {
  UINT32 Last;
  UINT32 SameReads = 0;
  bool Stuck = false;

  UINT32 Read() {
    UINT32 Value = PortIn32(ACPI_PM_TIMER_PORT) & ACPI_PM_TIMER_MASK;
    if (Value != Last) {
      SameReads = 0;
    } else if (++SameReads >= PM_TIMER_STUCK_READS) {
      Stuck = true;
    }
    Last = Value;
    return Value;
  }
};

}  // namespace

extern "C" VOID MicroSecondDelay(UINT32 Microseconds) {
  // 32-bit product on purpose: the argument limit keeps it from wrapping, and
  // the "+ 1" makes even a zero delay wait for one tick.
  UINT32 Ticks = Microseconds * PM_TIMER_TICKS_PER_100_US / 100 + 1;

  // The ticks between two readings, modulo the 24-bit count, add up to the time
  // waited. A wait for an end value instead would miss an end that the counter
  // passed and wrapped beyond between two readings (the processor held up by its
  // host for a few microseconds near the top of the count) and wait a whole
  // period of the timer, 4.69 seconds, for it to come round again.
  UINT32 Previous = PortIn32(ACPI_PM_TIMER_PORT) & ACPI_PM_TIMER_MASK;
  PmTimerReader Timer{Previous};
  UINT32 Elapsed = 0;
  while (Elapsed < Ticks && !Timer.Stuck) {
    UINT32 Current = Timer.Read();
    Elapsed += (Current - Previous) & ACPI_PM_TIMER_MASK;
    Previous = Current;
  }
}
