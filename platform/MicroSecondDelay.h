// The one calibrated busy-wait: ticks of the ACPI power-management timer.
#pragma once

#include "EfiTypes.h"

constexpr UINT16 ACPI_PM_TIMER_PORT = 0x1808;
constexpr UINT32 PM_TIMER_TICKS_PER_100_US = 358;
constexpr UINT32 MICROSECOND_DELAY_MAX = 11997115;

// Returns after at least Microseconds (at most MICROSECOND_DELAY_MAX).
extern "C" VOID MicroSecondDelay(UINT32 Microseconds);
