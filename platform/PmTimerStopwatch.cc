#include "platform/PmTimerStopwatch.h"

#include "platform/MicroSecondDelay.h"
#include "platform/PortIo.h"
#include "support/Math64.h"

namespace {

UINT32 PmTimerRead(VOID) { return PortIn32(ACPI_PM_TIMER_PORT) & ACPI_PM_TIMER_MASK; }

}  // namespace

VOID PmTimerStopwatchStart(PM_TIMER_STOPWATCH *Watch) {
  Watch->Last = PmTimerRead();
  Watch->Ticks = 0;
}

UINT32 PmTimerStopwatchMicroseconds(PM_TIMER_STOPWATCH *Watch) {
  const UINT32 Now = PmTimerRead();
  Watch->Ticks += (Now - Watch->Last) & ACPI_PM_TIMER_MASK;
  Watch->Last = Now;
  // At the delay's own rate, so that the two agree on what a microsecond is.
  return (UINT32)Divide64x32(Multiply64x32(Watch->Ticks, 100), PM_TIMER_TICKS_PER_100_US, nullptr);
}
