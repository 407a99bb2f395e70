// Time on the ACPI PM timer across a wait that does other work between its
// delays. Each MicroSecondDelay lasts at least what it is asked, and longer when
// the processor is held up (QEMU's, on a loaded host, for milliseconds at a
// time): a wait that counts its delays stretches, one that reads this does not.
#pragma once

#include "EfiTypes.h"

struct PM_TIMER_STOPWATCH {
  UINT32 Last;   // the timer at the last reading
  UINT32 Ticks;  // timer ticks since the start
};

VOID PmTimerStopwatchStart(PM_TIMER_STOPWATCH *Watch);
// Microseconds since the start. Read it at least once a timer period (4.6 s):
// the 24-bit count wraps after that.
UINT32 PmTimerStopwatchMicroseconds(PM_TIMER_STOPWATCH *Watch);
