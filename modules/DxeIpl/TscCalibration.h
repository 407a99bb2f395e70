// The time-stamp counter's rate, measured against the ACPI PM timer for the
// durations of the hand-off report.
#pragma once

#include "EfiTypes.h"

// Time-stamp ticks per millisecond; 0 when the counter or the PM timer does not
// move.
UINT32 TscTicksPerMillisecond(VOID);
