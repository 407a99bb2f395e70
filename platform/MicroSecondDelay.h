// The one calibrated busy-wait: ticks of the ACPI power-management timer.
#pragma once

#include "EfiTypes.h"
#include "platform/AcpiIoBlock.h"

constexpr UINT32 PM_TIMER_TICKS_PER_100_US = 358;
constexpr UINT32 MICROSECOND_DELAY_MAX = 11997115;
// A wait gives up after this many timer reads in a row return the same value: the
// timer is then not running (not decoded yet, or broken), and waiting on would hang.
constexpr UINT32 PM_TIMER_STUCK_READS = 1000;

// Returns after at least Microseconds (at most MICROSECOND_DELAY_MAX), or early
// when the timer does not run.
extern "C" VOID MicroSecondDelay(UINT32 Microseconds);
