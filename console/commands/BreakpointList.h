// The breakpoint table as the br command lists it.
#pragma once

#include "DebugAgentContext.h"

extern "C" {
// "[n]: 0x%08x type valid/invalid enabled/disabled" through the console output.
BOOLEAN BreakpointList(BREAKPOINT_SLOT *Table, UINT8 Slot);
BOOLEAN BreakpointListAll(BREAKPOINT_SLOT *Table);
}
