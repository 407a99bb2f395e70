// The br command's listing of the breakpoint table, one line a slot.
#include "console/commands/BreakpointList.h"

#include "console/output/ConsoleOutput.h"

namespace {

constexpr const CHAR8 *TypeNames[] = {"exe", "wr ", "io ", "acc", "-"};

}  // namespace

extern "C" {

BOOLEAN BreakpointList(BREAKPOINT_SLOT *Table, UINT8 Slot) {
  const BREAKPOINT_SLOT &Entry = Table[Slot];
  // A type outside the table is shown as a cleared slot rather than read past it.
  const UINT32 Type = Entry.Type < 5 ? Entry.Type : BREAKPOINT_TYPE_CLEARED;
  ConsolePrint("[%u]: 0x%08x %s %s %s\n", (UINT32)Slot, Entry.Address, TypeNames[Type],
               Entry.Valid != 0 ? "valid  " : "invalid",
               Entry.Enabled != 0 ? "enabled " : "disabled");
  return TRUE;
}

BOOLEAN BreakpointListAll(BREAKPOINT_SLOT *Table) {
  for (UINT8 Slot = 0; Slot < BREAKPOINT_SLOTS; Slot++) {
    BreakpointList(Table, Slot);
  }
  return TRUE;
}

}  // extern "C"
