// Reading the command line by position, for the parsers. Positions past the
// line's buffer read as its end, so no parser reads outside the line whatever the
// position.
#pragma once

#include "DebugAgentContext.h"

namespace console {

inline CHAR8 CharAt(const CONSOLE_LINE *Line, UINT32 Position) {
  return Position < CONSOLE_LINE_BYTES ? Line->CommandLine[Position] : '\0';
}

inline bool IsBlank(CHAR8 Character) { return Character == ' ' || Character == '\t'; }

inline UINT32 SkipBlanks(const CONSOLE_LINE *Line, UINT32 Position) {
  while (IsBlank(CharAt(Line, Position))) {
    Position++;
  }
  return Position;
}

// The position of the first Wanted at or after Position, or -1 at the line's end.
inline INT32 FindChar(const CONSOLE_LINE *Line, UINT32 Position, CHAR8 Wanted) {
  for (; CharAt(Line, Position) != '\0'; Position++) {
    if (CharAt(Line, Position) == Wanted) {
      return (INT32)Position;
    }
  }
  return -1;
}

// TRUE when Word (NUL-terminated) begins the line at Position.
inline bool WordAt(const CONSOLE_LINE *Line, UINT32 Position, const CHAR8 *Word) {
  for (UINT32 Index = 0; Word[Index] != '\0'; Index++) {
    if (CharAt(Line, Position + Index) != Word[Index]) {
      return false;
    }
  }
  return true;
}

inline UINT32 WordLength(const CHAR8 *Word) {
  UINT32 Length = 0;
  while (Word[Length] != '\0') {
    Length++;
  }
  return Length;
}

// ParseNumber at a position of the line.
UINT32 NumberAt(const CONSOLE_LINE *Line, UINT32 Position, UINT64 *Value);

}  // namespace console
