// The four hardware breakpoints: a table of slots in the context (slot n is debug
// register n) and the layer that writes a slot into the debug registers of the
// saved record being handled, which the common entry loads on its way out. Used
// only while an exception or a service call is being handled.
#pragma once

#include "DebugAgentContext.h"

extern "C" {
// Stores the slot (set, not enabled) and writes DRn and its R/W-LEN field; FALSE
// and nothing changed for Slot > 3.
BOOLEAN BreakpointSet(BREAKPOINT_SLOT *Table, UINT8 Slot, UINT32 Address, UINT32 Type,
                      UINT32 Length);
BOOLEAN BreakpointEnable(BREAKPOINT_SLOT *Table, UINT8 Slot);
BOOLEAN BreakpointDisable(BREAKPOINT_SLOT *Table, UINT8 Slot);
// Disables every valid slot; addresses and Valid stay.
BOOLEAN BreakpointDisableAll(BREAKPOINT_SLOT *Table);
BOOLEAN BreakpointClear(BREAKPOINT_SLOT *Table, UINT8 Slot);
// Writes every slot again: valid ones armed, the others cleared and disabled.
BOOLEAN BreakpointsReapply(BREAKPOINT_SLOT *Table);
// The first valid, enabled slot with this address, type and length.
BOOLEAN BreakpointFind(BREAKPOINT_SLOT *Table, UINT32 Address, UINT32 Type, UINT32 Length,
                       UINT8 *Slot);
BOOLEAN BreakpointFindFree(BREAKPOINT_SLOT *Table, UINT8 *Slot);

// The hardware layer on the saved record of the exception being handled.
BOOLEAN DrSet(EXCEPTION_RECORD *Record, UINT8 Slot, UINT32 Address, UINT32 Type, UINT32 Length);
VOID DrEnable(EXCEPTION_RECORD *Record, UINT8 Slot);
VOID DrDisable(EXCEPTION_RECORD *Record, UINT8 Slot);
VOID DrCommit(EXCEPTION_RECORD *Record);
BOOLEAN DrFind(EXCEPTION_RECORD *Record, UINT32 Address, UINT32 Type, UINT32 Length, UINT8 *Slot);
BOOLEAN DrFindFree(EXCEPTION_RECORD *Record, UINT8 *Slot);
}
