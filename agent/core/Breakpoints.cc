// The breakpoint table in the context. Each change of a slot goes on to the
// hardware layer, which works on the exception record that follows the context.
#include "agent/core/Breakpoints.h"

namespace {

EXCEPTION_RECORD *RecordOf(BREAKPOINT_SLOT *Table) {
  auto *Context = reinterpret_cast<DEBUG_AGENT_CONTEXT *>(
      reinterpret_cast<UINT8 *>(Table) - offsetof(DEBUG_AGENT_CONTEXT, Breakpoints));
  return &DebugAgentBlockOf(Context)->ExceptionRecord;
}

}  // namespace

extern "C" {

BOOLEAN BreakpointSet(BREAKPOINT_SLOT *Table, UINT8 Slot, UINT32 Address, UINT32 Type,
                      UINT32 Length) {
  if (Slot >= BREAKPOINT_SLOTS) {
    return FALSE;
  }
  BREAKPOINT_SLOT &Entry = Table[Slot];
  Entry.Address = Address;
  Entry.Enabled = 0;
  Entry.Valid = 1;
  Entry.Type = Type;
  Entry.Length = Length;
  return DrSet(RecordOf(Table), Slot, Address, Type, Length);
}

BOOLEAN BreakpointEnable(BREAKPOINT_SLOT *Table, UINT8 Slot) {
  Table[Slot].Enabled = 1;
  DrEnable(RecordOf(Table), Slot);
  return TRUE;
}

BOOLEAN BreakpointDisable(BREAKPOINT_SLOT *Table, UINT8 Slot) {
  Table[Slot].Enabled = 0;
  DrDisable(RecordOf(Table), Slot);
  return TRUE;
}

BOOLEAN BreakpointDisableAll(BREAKPOINT_SLOT *Table) {
  for (UINT8 Slot = 0; Slot < BREAKPOINT_SLOTS; Slot++) {
    if (Table[Slot].Valid == 1) {
      BreakpointDisable(Table, Slot);
    }
  }
  return TRUE;
}

BOOLEAN BreakpointClear(BREAKPOINT_SLOT *Table, UINT8 Slot) {
  BREAKPOINT_SLOT &Entry = Table[Slot];
  if (Entry.Enabled == 1) {
    DrDisable(RecordOf(Table), Slot);
  }
  Entry.Address = 0;
  Entry.Enabled = 0;
  Entry.Type = BREAKPOINT_TYPE_CLEARED;
  Entry.Valid = 0;
  return TRUE;
}

BOOLEAN BreakpointsReapply(BREAKPOINT_SLOT *Table) {
  EXCEPTION_RECORD *Record = RecordOf(Table);
  for (UINT8 Slot = 0; Slot < BREAKPOINT_SLOTS; Slot++) {
    BREAKPOINT_SLOT &Entry = Table[Slot];
    if (Entry.Valid == 1) {
      DrSet(Record, Slot, Entry.Address, Entry.Type, Entry.Length);
      Entry.Enabled = 1;
      DrEnable(Record, Slot);
    } else {
      DrSet(Record, Slot, 0, 0, 0);
      Entry.Enabled = 0;
      DrDisable(Record, Slot);
    }
  }
  return TRUE;
}

BOOLEAN BreakpointFind(BREAKPOINT_SLOT *Table, UINT32 Address, UINT32 Type, UINT32 Length,
                       UINT8 *Slot) {
  for (UINT8 Index = 0; Index < BREAKPOINT_SLOTS; Index++) {
    const BREAKPOINT_SLOT &Entry = Table[Index];
    if (Entry.Valid == 1 && Entry.Enabled == 1 && Entry.Type == Type && Entry.Length == Length &&
        Entry.Address == Address) {
      *Slot = Index;
      return TRUE;
    }
  }
  return DrFind(RecordOf(Table), Address, Type, Length, Slot);
}

BOOLEAN BreakpointFindFree(BREAKPOINT_SLOT *Table, UINT8 *Slot) {
  for (UINT8 Index = 0; Index < BREAKPOINT_SLOTS; Index++) {
    if (Table[Index].Valid == 0) {
      *Slot = Index;
      return TRUE;
    }
  }
  return DrFindFree(RecordOf(Table), Slot);
}

}  // extern "C"
