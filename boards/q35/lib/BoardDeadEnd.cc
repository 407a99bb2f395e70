// The board's end of every dead end: the line on COM1 that names it, then its own
// value on the exit port, so that the host knows at once which one it was.
#include "boards/q35/lib/BoardDeadEnd.h"

VOID BoardDeadEndReport(UINT8 Value, const CHAR8 *Text) {
  BoardSerialInit();
  BoardPrint("dead end ");
  BoardPrintHex0x(Value, 2);
  BoardPrint(": ");
  BoardPrint(Text);
  BoardPrintLineEnd();
  BoardDebugExit(Value);
}

extern "C" VOID BoardDeadEnd(UINT32 DeadEnd) {
  switch (DeadEnd) {
    case BOARD_DEAD_END_CORE_RETURNED:
      BoardDeadEndExit<CORE_EXIT_NO_HAND_OFF>();
    default:
      BoardDeadEndExit<BOARD_EXIT_UNKNOWN_DEAD_END>();
  }
}
