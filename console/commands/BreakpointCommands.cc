// br, enable, disable, remove and the port-80 watch commands. Breakpoints set
// from the console are always one byte long (length code 0).
#include "agent/core/Breakpoints.h"
#include "console/commands/BreakpointList.h"
#include "console/commands/ConsoleCommands.h"
#include "console/commands/ConsoleParse.h"
#include "platform/PostCodePort.h"
#include "support/Ascii.h"

namespace {

constexpr UINT32 CONSOLE_BREAKPOINT_LENGTH = 0;

bool SlotInRange(UINT32 Slot) { return Slot < BREAKPOINT_SLOTS; }

}  // namespace

extern "C" {

// Only the low byte of the index counts, so br[100] acts on slot 0.
BOOLEAN CommandBr(DEBUG_AGENT_CONTEXT *Context) {
  CONSOLE_LINE *Line = &Context->Line;
  UINT8 Slot = (UINT8)Line->SlotIndex;
  if (!SlotInRange(Slot)) {
    return FALSE;
  }
  if (Line->ArgumentCount == 4) {
    BreakpointSet(Context->Breakpoints, Slot, (UINT32)Line->Arguments[0], (UINT8)Line->Arguments[1],
                  CONSOLE_BREAKPOINT_LENGTH);
    if ((UINT8)Line->Arguments[2] == 1) {
      BreakpointEnable(Context->Breakpoints, Slot);
    } else {
      BreakpointDisable(Context->Breakpoints, Slot);
    }
    return TRUE;
  }
  if (Line->HasIndex != 0) {
    return BreakpointList(Context->Breakpoints, Slot);
  }
  return BreakpointListAll(Context->Breakpoints);
}

BOOLEAN CommandEnable(DEBUG_AGENT_CONTEXT *Context) {
  if (!SlotInRange(Context->Line.SlotIndex)) {
    return FALSE;
  }
  return BreakpointEnable(Context->Breakpoints, (UINT8)Context->Line.SlotIndex);
}

BOOLEAN CommandDisable(DEBUG_AGENT_CONTEXT *Context) {
  if (!SlotInRange(Context->Line.SlotIndex)) {
    return FALSE;
  }
  return BreakpointDisable(Context->Breakpoints, (UINT8)Context->Line.SlotIndex);
}

BOOLEAN CommandRemove(DEBUG_AGENT_CONTEXT *Context) {
  if (!SlotInRange(Context->Line.SlotIndex)) {
    return FALSE;
  }
  return BreakpointClear(Context->Breakpoints, (UINT8)Context->Line.SlotIndex);
}

// The watch lives in breakpoint slot 3, an I/O breakpoint on port 0x80. Clearing
// the slot stops the whole watch, whatever kinds stay set, until it is armed again.
BOOLEAN CommandPort80(DEBUG_AGENT_CONTEXT *Context) {
  CONSOLE_LINE *Line = &Context->Line;
  UINT64 Kind = Line->Arguments[1];
  UINT32 Needed;
  if (Kind == CONSOLE_PORT80_BREAK || Kind == CONSOLE_PORT80_COMMAND) {
    Needed = 1;
  } else if (Kind == CONSOLE_PORT80_SHOW) {
    Needed = 0;
  } else {
    return FALSE;
  }
  if (Line->ArgumentCount != Needed) {
    return FALSE;
  }
  if (Line->Arguments[2] != 1) {
    Context->Port80Watch &= ~(UINT32)Kind;
    return BreakpointClear(Context->Breakpoints, PORT80_WATCH_SLOT);
  }
  if (Kind == CONSOLE_PORT80_BREAK) {
    Context->Port80BreakValue = (UINT32)Line->Arguments[0];
  } else if (Kind == CONSOLE_PORT80_COMMAND) {
    // The quoted text comes from a line of at most 79 characters, so it fits.
    static_assert(sizeof(Line->StringArgument) <= sizeof(Context->Port80Command));
    AsciiCopyPast(Context->Port80Command, Line->StringArgument);
  }
  Context->Port80Watch |= (UINT32)Kind;
  BreakpointSet(Context->Breakpoints, PORT80_WATCH_SLOT, POST_CODE_PORT, BREAKPOINT_TYPE_IO,
                CONSOLE_BREAKPOINT_LENGTH);
  return BreakpointEnable(Context->Breakpoints, PORT80_WATCH_SLOT);
}

}  // extern "C"
