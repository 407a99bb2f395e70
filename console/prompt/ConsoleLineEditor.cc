// The line editor. The terminal is kept in step with the line by echoing: every
// change sends the characters that moved and enough backspaces to put the
// terminal's cursor back where the editing position is.
#include "agent/transport/SerialTransport.h"
#include "console/prompt/Console.h"
#include "remote/PacketFraming.h"
#include "support/Ascii.h"
#include "support/BaseMemory.h"

namespace {

constexpr UINT8 ESCAPE_BRACKET = '[';
constexpr UINT8 ESCAPE_UP = 'A';
constexpr UINT8 ESCAPE_DOWN = 'B';
constexpr UINT8 ESCAPE_RIGHT = 'C';
constexpr UINT8 ESCAPE_LEFT = 'D';

UINT8 ReadByte() {
  UINT8 Byte = 0;
  SerialPortReadByte(&Byte);
  return Byte;
}

VOID Send(UINT8 Byte) { SerialPortWriteByte(Byte); }

VOID SendRepeated(UINT8 Byte, UINT32 Count) {
  for (UINT32 Index = 0; Index < Count; Index++) {
    Send(Byte);
  }
}

VOID SendText(const CHAR8 *Text, UINT32 Count) {
  for (UINT32 Index = 0; Index < Count; Index++) {
    Send((UINT8)Text[Index]);
  }
}

// The line always ends inside its buffer; the editing position never passes
// its end.
UINT32 LineLength(const CHAR8 *Line) {
  UINT32 Length = 0;
  while (Length < CONSOLE_LINE_CHARACTERS && Line[Length] != '\0') {
    Length++;
  }
  return Length;
}

UINT32 ClampCursor(const CHAR8 *Line, UINT32 *Cursor) {
  UINT32 Length = LineLength(Line);
  if (*Cursor > Length) {
    *Cursor = Length;
  }
  return Length;
}

VOID DeleteBeforeCursor(CHAR8 *Line, UINT32 *Cursor) {
  UINT32 Length = ClampCursor(Line, Cursor);
  if (*Cursor == 0) {
    Send(CONSOLE_BEL);
    return;
  }
  UINT32 At = --*Cursor;
  Send(CONSOLE_BS);
  Send(' ');
  Send(CONSOLE_BS);
  for (UINT32 Index = At; Index < Length; Index++) {
    Line[Index] = Line[Index + 1];
  }
  UINT32 Rest = Length - 1 - At;
  SendText(Line + At, Rest);
  Send(' ');
  Send(CONSOLE_BS);
  SendRepeated(CONSOLE_BS, Rest);
}

VOID InsertHistoryEntry(CONSOLE_LINE *Line, UINT32 *Cursor, const CONSOLE_HISTORY *History,
                        UINT32 StepsBack) {
  UINT32 Start;
  UINT32 Length;
  if (HistoryEntry(History, StepsBack, &Start, &Length)) {
    for (UINT32 Index = 0; Index < Length; Index++) {
      ConsoleInsertChar(Line->CommandLine, Cursor,
                        (UINT8)History->HistoryText[(Start + Index) % CONSOLE_HISTORY_TEXT_BYTES]);
    }
  }
}

VOID BrowseOlder(CONSOLE_LINE *Line, UINT32 *Cursor, CONSOLE_HISTORY *History) {
  if (History->HistoryBrowse >= History->HistoryCount) {
    Send(CONSOLE_BEL);
    return;
  }
  ConsoleEraseLine(Line->CommandLine, Cursor);
  InsertHistoryEntry(Line, Cursor, History, History->HistoryBrowse);
  History->HistoryBrowse++;
}

VOID BrowseNewer(CONSOLE_LINE *Line, UINT32 *Cursor, CONSOLE_HISTORY *History) {
  if (History->HistoryBrowse == 0) {
    Send(CONSOLE_BEL);
    return;
  }
  ConsoleEraseLine(Line->CommandLine, Cursor);
  if (History->HistoryBrowse == 1) {
    History->HistoryBrowse = 0;
    return;
  }
  InsertHistoryEntry(Line, Cursor, History, History->HistoryBrowse - 2u);
  History->HistoryBrowse--;
}

VOID EscapeSequence(CONSOLE_LINE *Line, UINT32 *Cursor, CONSOLE_HISTORY *History) {
  UINT8 Second = ReadByte();
  if (Second == CONSOLE_ESC) {
    ConsoleEraseLine(Line->CommandLine, Cursor);
    return;
  }
  if (Second != ESCAPE_BRACKET) {
    return;
  }
  UINT32 Length = ClampCursor(Line->CommandLine, Cursor);
  switch (ReadByte()) {
    case ESCAPE_UP:
      BrowseOlder(Line, Cursor, History);
      break;
    case ESCAPE_DOWN:
      BrowseNewer(Line, Cursor, History);
      break;
    case ESCAPE_RIGHT:
      if (*Cursor < Length) {
        Send((UINT8)Line->CommandLine[(*Cursor)++]);
      } else {
        Send(CONSOLE_BEL);
      }
      break;
    case ESCAPE_LEFT:
      if (*Cursor > 0) {
        Send(CONSOLE_BS);
        (*Cursor)--;
      } else {
        Send(CONSOLE_BEL);
      }
      break;
    default:
      break;
  }
}

// A packet arriving mid-line discards the line. TRUE when the request asked the
// interrupted code to resume.
bool RemotePacket(DEBUG_AGENT_CONTEXT *Context, UINT32 *Cursor) {
  Context->ConsoleExit = 0;
  ConsoleEraseLine(Context->Line.CommandLine, Cursor);
  if (PacketReadHeader(&Context->RemoteState)) {
    PacketDispatch(&Context->RemoteState);
  }
  return Context->ConsoleExit != 0;
}

}  // namespace

extern "C" VOID ConsoleEraseLine(CHAR8 *Line, UINT32 *Cursor) {
  UINT32 Length = ClampCursor(Line, Cursor);
  SendRepeated(CONSOLE_BS, *Cursor);
  SendRepeated(' ', Length);
  SendRepeated(CONSOLE_BS, Length);
  *Cursor = 0;
  FillMem(Line, CONSOLE_LINE_BYTES, 0);
}

// A NUL would end the line in the middle of what the terminal shows, and the
// position after it would run past the line's end: it is refused like a
// character that does not fit.
extern "C" VOID ConsoleInsertChar(CHAR8 *Line, UINT32 *Cursor, UINT8 Byte) {
  UINT32 Length = ClampCursor(Line, Cursor);
  if (Length >= CONSOLE_LINE_CHARACTERS || Byte == 0) {
    Send(CONSOLE_BEL);
    return;
  }
  UINT32 At = *Cursor;
  for (UINT32 Index = Length + 1; Index > At; Index--) {
    Line[Index] = Line[Index - 1];
  }
  Line[At] = (CHAR8)Byte;
  UINT32 Rest = Length - At;
  Send(Byte);
  SendText(Line + At + 1, Rest);
  SendRepeated(CONSOLE_BS, Rest);
  *Cursor = At + 1;
}

extern "C" VOID ConsoleReadLine(DEBUG_AGENT_CONTEXT *Context) {
  CONSOLE_LINE *Line = &Context->Line;
  FillMem(Line, sizeof(*Line), 0);
  UINT32 Cursor = 0;
  for (;;) {
    UINT8 Byte = ReadByte();
    switch (Byte) {
      case FRAME_START:
        if (RemotePacket(Context, &Cursor)) {
          return;
        }
        break;
      case CONSOLE_ESC:
        EscapeSequence(Line, &Cursor, &Context->History);
        break;
      case CONSOLE_CTRL_A:
        ClampCursor(Line->CommandLine, &Cursor);
        SendRepeated(CONSOLE_BS, Cursor);
        Cursor = 0;
        break;
      case CONSOLE_CTRL_E: {
        UINT32 Length = ClampCursor(Line->CommandLine, &Cursor);
        SendText(Line->CommandLine + Cursor, Length - Cursor);
        Cursor = Length;
        break;
      }
      case CONSOLE_BS:
        DeleteBeforeCursor(Line->CommandLine, &Cursor);
        break;
      case CONSOLE_LF:
      case CONSOLE_CR:
        Send(CONSOLE_LF);
        HistoryAdd(&Context->History, Line->CommandLine);
        return;
      default:
        ConsoleInsertChar(Line->CommandLine, &Cursor, Byte);
        break;
    }
  }
}
