// The dead ends of q35's own modules, each in its words from the board's table
// (boards/q35/Q35Board.h).
#pragma once

#include "Board.h"
#include "boards/q35/Q35Board.h"

// They are looked up as the module is compiled, so only they go into it, not the
// whole table.
template <UINT8 Value>
[[noreturn]] VOID BoardDeadEndExit() {
  constexpr const CHAR8 *Text = BoardDebugExitText(Value);
  static_assert(Text != nullptr, "a dead end's value is listed with its words");
  BoardDeadEndReport(Value, Text);
}
