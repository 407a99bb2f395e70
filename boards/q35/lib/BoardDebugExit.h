// How a module of this board ends a QEMU run: its value (boards/q35/Q35Board.h
// lists them all, with their words) written to the isa-debug-exit port, or a dead
// end reported on COM1 first.
#pragma once

#include "DebugExitPort.h"
#include "boards/q35/Q35Board.h"

// Writes Value to the exit port. Without the exit device (real hardware, another
// machine) there is nowhere to go, so it halts.
[[noreturn]] VOID BoardDebugExit(UINT8 Value);

// "dead end 0xNN: Text" on COM1, then Value on the exit port.
[[noreturn]] VOID BoardDeadEndReport(UINT8 Value, const CHAR8 *Text);

// A dead end of the board's own, in its words from the table. They are looked up
// as the module is compiled, so only they go into it, not the whole table.
template <UINT8 Value>
[[noreturn]] VOID BoardDeadEndExit() {
  constexpr const CHAR8 *Text = BoardDebugExitText(Value);
  static_assert(Text != nullptr, "a dead end's value is listed with its words");
  BoardDeadEndReport(Value, Text);
}

// The same for a dead end that the core or the debug layer names
// (PLATFORM_DEAD_END_*, through PlatformDeadEnd).
extern "C" [[noreturn]] VOID BoardDeadEnd(UINT32 DeadEnd);
