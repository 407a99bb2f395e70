// The eleven parsers of the command table.
#include "SystemContext.h"
#include "console/commands/ConsoleParse.h"
#include "console/commands/ConsoleParseHelpers.h"

using namespace console;

namespace {

struct WORD_VALUE {
  const CHAR8 *Word;
  UINT64 Value;
};

// The first word of Words that begins the line at *Position: it goes into the
// argument slot, and the position moves past it. FALSE when none does.
template <UINT32 N>
bool MatchWord(CONSOLE_LINE *Line, UINT32 *Position, const WORD_VALUE (&Words)[N], UINT32 Slot) {
  for (const WORD_VALUE &Entry : Words) {
    if (WordAt(Line, *Position, Entry.Word)) {
      Line->Arguments[Slot] = Entry.Value;
      *Position += WordLength(Entry.Word);
      return true;
    }
  }
  return false;
}

// The DR7 R/W codes by the names the console gives them, tested in this order.
constexpr WORD_VALUE BreakpointTypes[] = {
    {"io", DR7_RW_IO},       {"rd", DR7_RW_READ_WRITE},  {"wr", DR7_RW_WRITE},
    {"exe", DR7_RW_EXECUTE}, {"acc", DR7_RW_READ_WRITE},
};
constexpr WORD_VALUE PageModes[] = {
    {"p", CONSOLE_PAGE_PRESENT},
    {"np", CONSOLE_PAGE_NOT_PRESENT},
    {"r", CONSOLE_PAGE_READ},
    {"w", CONSOLE_PAGE_WRITE},
};
constexpr WORD_VALUE Port80Kinds[] = {
    {"p80b", CONSOLE_PORT80_BREAK},
    {"p80s", CONSOLE_PORT80_SHOW},
    {"p80t", CONSOLE_PORT80_COMMAND},
};
// "enable" is recognised by its first five letters.
constexpr WORD_VALUE NmiWords[] = {
    {"disable", CONSOLE_NMI_DISABLE},
    {"enabl", CONSOLE_NMI_ENABLE},
};

// The parsers that read a word after the name start one character past it,
// whatever that character is.
UINT32 AfterName(const CONSOLE_LINE *Line) { return SkipBlanks(Line, Line->NameLength + 1u); }

void StartAtLineStart(CONSOLE_LINE *Line) {
  Line->ParsePosition = 0;
  Line->ArgumentCount = 0;
}

// '[' and the number after it; a closing ']' is not needed.
bool OpenIndex(CONSOLE_LINE *Line) {
  INT32 Bracket = FindChar(Line, 0, '[');
  if (Bracket < 0) {
    return false;
  }
  Line->ParsePosition = (UINT8)(Bracket + 1);
  Line->HasIndex = 1;
  return true;
}

// An optional "= value" after the arguments: HasAssignment says whether one
// stood there, and its value must parse.
BOOLEAN ParseOptionalAssignment(CONSOLE_LINE *Line) {
  if (FindAssignment(Line)) {
    Line->HasAssignment = 1;
    if (!ParseAssignedValue(Line)) {
      return FALSE;
    }
  } else {
    Line->HasAssignment = 0;
  }
  return TRUE;
}

}  // namespace

extern "C" BOOLEAN ParseGeneric(CONSOLE_LINE *Line) {
  StartAtLineStart(Line);
  if (!ParseArgumentList(Line) || !ParseOptionalAssignment(Line)) {
    return FALSE;
  }
  ParseRepeatCount(Line);
  return TRUE;
}

extern "C" BOOLEAN ParseBreakpoint(CONSOLE_LINE *Line) {
  StartAtLineStart(Line);
  if (OpenIndex(Line)) {
    if (!ParseSlotIndex(Line)) {
      return FALSE;
    }
  } else {
    Line->HasIndex = 0;
  }
  if (!FindAssignment(Line)) {
    Line->HasAssignment = 0;
    return TRUE;
  }
  Line->HasAssignment = 1;
  if (!ParseAssignedValue(Line)) {
    return FALSE;
  }
  Line->Arguments[0] = (UINT32)Line->AssignedValue;

  UINT32 Position = SkipBlanks(Line, Line->ParsePosition);
  if (!MatchWord(Line, &Position, BreakpointTypes, 1)) {
    return FALSE;
  }
  Line->ParsePosition = (UINT8)SkipBlanks(Line, Position);
  UINT8 Enable = 0;
  if (!ParseEnableWord(Line, &Enable)) {
    return FALSE;
  }
  Line->Arguments[2] = Enable;
  Line->ArgumentCount = 4;
  return TRUE;
}

extern "C" BOOLEAN ParseSlot(CONSOLE_LINE *Line) {
  StartAtLineStart(Line);
  if (!OpenIndex(Line)) {
    return FALSE;
  }
  ParseSlotIndex(Line);
  return TRUE;
}

extern "C" BOOLEAN ParseMemChannel(CONSOLE_LINE *Line) {
  StartAtLineStart(Line);
  if (!ParseArgumentList(Line)) {
    return FALSE;
  }
  Line->ParsePosition = (UINT8)SkipBlanks(Line, Line->ParsePosition);
  if (Line->ArgumentCount == 1) {
    UINT8 Enable = 0;
    if (!ParseEnableWord(Line, &Enable)) {
      return FALSE;
    }
    Line->Arguments[1] = Enable;
  }
  return TRUE;
}

// Leaves the position on the word after the command (or after its list), where
// the handler looks for en or dis.
extern "C" BOOLEAN ParseMemTest(CONSOLE_LINE *Line) {
  StartAtLineStart(Line);
  Line->ParsePosition = (UINT8)SkipBlanks(Line, 0);
  if (!ParseArgumentList(Line)) {
    return FALSE;
  }
  UINT32 Position = Line->ParsePosition;
  while (CharAt(Line, Position) != '\0' && !IsBlank(CharAt(Line, Position))) {
    Position++;
  }
  if (CharAt(Line, Position) != '\0') {
    Position++;
  }
  Line->ParsePosition = (UINT8)Position;
  return TRUE;
}

extern "C" BOOLEAN ParseNmi(CONSOLE_LINE *Line) {
  Line->ArgumentCount = 0;
  UINT32 Position = AfterName(Line);
  if (!MatchWord(Line, &Position, NmiWords, 0)) {
    return FALSE;
  }
  Line->ArgumentCount = 1;
  return TRUE;
}

extern "C" BOOLEAN ParseNvram(CONSOLE_LINE *Line) {
  Line->ArgumentCount = 0;
  UINT32 Position = AfterName(Line);
  if (!WordAt(Line, Position, "clear") || CharAt(Line, Position + 5) != '\0') {
    return FALSE;
  }
  Line->Arguments[0] = 0;
  Line->ArgumentCount = 1;
  return TRUE;
}

extern "C" BOOLEAN ParsePageInfo(CONSOLE_LINE *Line) {
  StartAtLineStart(Line);
  INT32 Open = FindChar(Line, 0, '(');
  if (Open < 0) {
    return FALSE;
  }
  UINT32 Position = SkipBlanks(Line, (UINT32)Open + 1);
  UINT64 Address = 0;
  UINT32 Consumed = NumberAt(Line, Position, &Address);
  if (Consumed == 0) {
    return FALSE;
  }
  Line->ArgumentCount = 1;
  Position = SkipBlanks(Line, Position + Consumed);
  if (CharAt(Line, Position) != ')') {
    return FALSE;
  }
  Line->Arguments[0] = Address;
  Position++;
  if (CharAt(Line, Position) == '\0') {
    Line->Arguments[1] = 0;
    return TRUE;
  }
  Position = SkipBlanks(Line, Position);
  if (!MatchWord(Line, &Position, PageModes, 1)) {
    return FALSE;
  }
  Line->ArgumentCount = 2;
  return TRUE;
}

extern "C" BOOLEAN ParsePort80(CONSOLE_LINE *Line) {
  StartAtLineStart(Line);
  UINT32 Position = 0;
  if (!MatchWord(Line, &Position, Port80Kinds, 1)) {
    return FALSE;
  }
  Line->ParsePosition = (UINT8)Position;
  if (!ParseArgumentList(Line)) {
    return FALSE;
  }
  Line->ParsePosition = (UINT8)SkipBlanks(Line, Line->ParsePosition);
  UINT8 Enable = 0;
  if (!ParseEnableWord(Line, &Enable)) {
    return FALSE;
  }
  Line->Arguments[2] = Enable;
  return TRUE;
}

// Only the first character after the blanks decides.
extern "C" BOOLEAN ParseReset(CONSOLE_LINE *Line) {
  Line->ArgumentCount = 0;
  switch (CharAt(Line, AfterName(Line))) {
    case '\0':
    case 'w':
      Line->Arguments[0] = CONSOLE_RESET_WARM;
      break;
    case 'c':
      Line->Arguments[0] = CONSOLE_RESET_COLD;
      break;
    case 'r':
      Line->Arguments[0] = CONSOLE_RESET_REMEMBER;
      break;
    default:
      return FALSE;
  }
  Line->ArgumentCount = 1;
  return TRUE;
}

// The four characters after '(' are the key, the first in the top byte.
extern "C" BOOLEAN ParseSmcKey(CONSOLE_LINE *Line) {
  Line->ArgumentCount = 0;
  INT32 Open = FindChar(Line, Line->ParsePosition, '(');
  if (Open < 0) {
    return FALSE;
  }
  UINT32 Key = 0;
  for (UINT32 Index = 1; Index <= 4; Index++) {
    Key = Key << 8 | (UINT8)CharAt(Line, (UINT32)Open + Index);
  }
  Line->Arguments[0] = Key;
  Line->ArgumentCount = 1;
  INT32 Close = FindChar(Line, (UINT32)Open + 5, ')');
  if (Close < 0) {
    return TRUE;
  }
  Line->ParsePosition = (UINT8)(Close + 1);
  return ParseOptionalAssignment(Line);
}
