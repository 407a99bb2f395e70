// Numbers, the argument list, the assignment, the trailing count, the slot index
// and the enable word: the pieces the command table's parsers are built from.
#include "console/commands/ConsoleParse.h"

#include "console/commands/ConsoleParseHelpers.h"
#include "support/Math64.h"

using namespace console;

namespace {

constexpr UINT32 NUMBER_PREFIX_LENGTH = 2;
constexpr UINT32 NUMBER_MAX_CHARACTERS = 0xFF;  // what the result can count
constexpr UINT32 LIST_MAX_ARGUMENTS = 4;

// The digit's value, or 0xFF for a character that is no digit of any base.
UINT32 DigitValue(CHAR8 Character) {
  if (Character >= '0' && Character <= '9') {
    return (UINT32)(Character - '0');
  }
  if (Character >= 'a' && Character <= 'f') {
    return (UINT32)(Character - 'a' + 10);
  }
  if (Character >= 'A' && Character <= 'F') {
    return (UINT32)(Character - 'A' + 10);
  }
  return 0xFF;
}

bool IsQuote(CHAR8 Character) { return Character == '\'' || Character == '"'; }

// A quoted text: everything up to the next quote of either kind goes to
// StringArgument. Returns the position after the closing quote, or 0 when the
// line ends first.
UINT32 QuotedArgument(CONSOLE_LINE *Line, UINT32 Position) {
  UINT32 First = Position + 1;
  UINT32 End = First;
  while (!IsQuote(CharAt(Line, End))) {
    if (CharAt(Line, End) == '\0') {
      return 0;
    }
    End++;
  }
  // The line is shorter than the text field, so the text always fits.
  UINT32 Length = End - First;
  static_assert(sizeof(Line->StringArgument) >= CONSOLE_LINE_BYTES);
  for (UINT32 Index = 0; Index < Length; Index++) {
    Line->StringArgument[Index] = CharAt(Line, First + Index);
  }
  Line->StringArgument[Length] = '\0';
  return End + 1;
}

}  // namespace

UINT32 console::NumberAt(const CONSOLE_LINE *Line, UINT32 Position, UINT64 *Value) {
  if (Position >= CONSOLE_LINE_BYTES) {
    return 0;
  }
  return ParseNumber(&Line->CommandLine[Position], CONSOLE_DEFAULT_BASE, Value);
}

extern "C" UINT8 ParseNumber(const CHAR8 *Text, UINT8 DefaultBase, UINT64 *Value) {
  UINT32 Base = DefaultBase;
  UINT32 Consumed = 0;
  if (Text[0] == '0' && (Text[1] == 'n' || Text[1] == 'x')) {
    Base = Text[1] == 'n' ? 10 : 16;
    Consumed = NUMBER_PREFIX_LENGTH;
  }
  UINT64 Number = 0;
  while (Consumed < NUMBER_MAX_CHARACTERS) {
    UINT32 Digit = DigitValue(Text[Consumed]);
    if (Digit >= Base) {
      break;
    }
    Number = Multiply64x32(Number, Base) + Digit;
    Consumed++;
  }
  if (Consumed == 0) {
    return 0;
  }
  *Value = Number;
  return (UINT8)Consumed;
}

extern "C" BOOLEAN ParseArgumentList(CONSOLE_LINE *Line) {
  INT32 Open = FindChar(Line, Line->ParsePosition, '(');
  if (Open < 0) {
    return TRUE;
  }
  UINT32 Position = (UINT32)Open + 1;
  for (UINT32 Index = 0; Index < LIST_MAX_ARGUMENTS; Index++) {
    Position = SkipBlanks(Line, Position);
    if (IsQuote(CharAt(Line, Position))) {
      Position = QuotedArgument(Line, Position);
      if (Position == 0) {
        return FALSE;
      }
    } else {
      UINT64 Value = Line->Arguments[Index];
      UINT32 Consumed = NumberAt(Line, Position, &Value);
      Line->Arguments[Index] = Value;
      if (Consumed == 0) {
        return FALSE;
      }
      Position += Consumed;
    }
    Line->ArgumentCount++;

    Position = SkipBlanks(Line, Position);
    CHAR8 Separator = CharAt(Line, Position);
    if (Separator == ')' || (Separator == ',' && Index == LIST_MAX_ARGUMENTS - 1)) {
      Line->ParsePosition = (UINT8)(Position + 1);
      return TRUE;
    }
    if (Separator != ',') {
      return FALSE;
    }
    Position++;
  }
  return FALSE;  // not reached: the fourth argument always decides
}

extern "C" BOOLEAN FindAssignment(CONSOLE_LINE *Line) {
  INT32 Equals = FindChar(Line, SkipBlanks(Line, Line->ParsePosition), '=');
  if (Equals < 0) {
    return FALSE;
  }
  Line->ParsePosition = (UINT8)(Equals + 1);
  return TRUE;
}

extern "C" BOOLEAN ParseAssignedValue(CONSOLE_LINE *Line) {
  UINT32 Position = SkipBlanks(Line, Line->ParsePosition);
  Line->ParsePosition = (UINT8)Position;
  UINT64 Value = Line->AssignedValue;
  UINT32 Consumed = NumberAt(Line, Position, &Value);
  Line->AssignedValue = Value;
  if (Consumed == 0) {
    return FALSE;
  }
  Position += Consumed;
  while (CharAt(Line, Position) != '\0' && !IsBlank(CharAt(Line, Position))) {
    Position++;
  }
  Line->ParsePosition = (UINT8)Position;
  return TRUE;
}

extern "C" BOOLEAN ParseRepeatCount(CONSOLE_LINE *Line) {
  Line->RepeatCount = 1;
  INT32 LastBlank = -1;
  for (UINT32 Position = Line->ParsePosition; CharAt(Line, Position) != '\0'; Position++) {
    if (IsBlank(CharAt(Line, Position))) {
      LastBlank = (INT32)Position;
    }
  }
  if (LastBlank < 0) {
    return FALSE;
  }
  UINT64 Count = Line->RepeatCount;
  UINT32 Consumed = NumberAt(Line, (UINT32)LastBlank + 1, &Count);
  Line->RepeatCount = Count;
  if (Consumed == 0) {
    return FALSE;
  }
  Line->ParsePosition = (UINT8)((UINT32)LastBlank + 1 + Consumed);
  return TRUE;
}

extern "C" BOOLEAN ParseSlotIndex(CONSOLE_LINE *Line) {
  UINT64 Value = 0;
  UINT32 Consumed = NumberAt(Line, Line->ParsePosition, &Value);
  if (Consumed == 0) {
    return FALSE;
  }
  Line->SlotIndex = (UINT32)Value;
  Line->ParsePosition = (UINT8)(Line->ParsePosition + Consumed);
  return TRUE;
}

extern "C" BOOLEAN ParseEnableWord(CONSOLE_LINE *Line, UINT8 *Enable) {
  if (WordAt(Line, Line->ParsePosition, "en")) {
    *Enable = 1;
    Line->ParsePosition = (UINT8)(Line->ParsePosition + 2);
    return TRUE;
  }
  if (WordAt(Line, Line->ParsePosition, "dis")) {
    *Enable = 0;
    Line->ParsePosition = (UINT8)(Line->ParsePosition + 3);
    return TRUE;
  }
  return FALSE;
}
