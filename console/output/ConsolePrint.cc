// The console's formatted print and the number-to-text conversion under it.
#include <stdarg.h>

#include "console/output/ConsoleOutput.h"
#include "support/Math64.h"

namespace {

constexpr CHAR8 ConsoleDigits[] = "0123456789abcdef";

bool IsDecimalDigit(CHAR8 Character) { return Character >= '0' && Character <= '9'; }

// Two slots make a 64-bit value, the low half first.
UINT64 TakeArgument(const UINT32 *&Slot, bool Wide) {
  UINT64 Value = *Slot++;
  if (Wide) {
    Value |= (UINT64)*Slot++ << 32;
  }
  return Value;
}

UINT32 PrintNumber(UINT64 Value, UINT8 Base, UINT32 Width, CHAR8 Pad) {
  CHAR8 Digits[CONSOLE_NUMBER_TEXT_BYTES];
  UINT32 DigitCount = NumberToText(Value, Base, Digits);
  UINT32 Count = 0;
  for (; Width > DigitCount + Count; Count++) {
    ConsolePutChar((UINT8)Pad);
  }
  return Count + ConsolePutString(Digits);
}

}  // namespace

extern "C" UINT8 NumberToText(UINT64 Value, UINT8 Base, CHAR8 *Text) {
  CHAR8 Reversed[CONSOLE_NUMBER_TEXT_BYTES];
  UINT8 Count = 0;
  do {
    UINT32 Digit;
    Value = Divide64x32(Value, Base, &Digit);
    Reversed[Count++] = ConsoleDigits[Digit & 0xF];
  } while (Value != 0 && Count < CONSOLE_NUMBER_TEXT_BYTES - 1);
  for (UINT8 Index = 0; Index < Count; Index++) {
    Text[Index] = Reversed[Count - 1 - Index];
  }
  Text[Count] = '\0';
  return Count;
}

extern "C" UINT32 ConsolePrintV(const CHAR8 *Format, const UINT32 *Arguments) {
  if (Format == nullptr) {
    return 0;
  }
  UINT32 Count = 0;
  const CHAR8 *Next = Format;
  while (*Next != '\0') {
    if (*Next != '%') {
      ConsolePutChar((UINT8)*Next++);
      Count++;
      continue;
    }
    Next++;
    CHAR8 Pad = *Next == '0' ? '0' : ' ';
    UINT32 Width = 0;
    for (; IsDecimalDigit(*Next); Next++) {
      Width = Width * 10 + (UINT32)(*Next - '0');
      if (Width > CONSOLE_FIELD_CHARACTERS) {
        Width = CONSOLE_FIELD_CHARACTERS;
      }
    }
    bool Wide = Next[0] == 'l' && Next[1] == 'l';
    if (Wide) {
      Next += 2;
    }
    // A conversion cut off by the end of the format prints nothing more.
    CHAR8 Letter = *Next;
    if (Letter == '\0') {
      break;
    }
    Next++;
    switch (Letter) {
      case '%':
        ConsolePutChar('%');
        Count++;
        break;
      case 'c':
        ConsolePutChar((UINT8)TakeArgument(Arguments, Wide));
        Count++;
        break;
      case 's':
        Count += ConsolePutString((const CHAR8 *)(UINTN)TakeArgument(Arguments, Wide));
        break;
      case 'u':
        Count += PrintNumber(TakeArgument(Arguments, Wide), 10, Width, Pad);
        break;
      case 'x':
        Count += PrintNumber(TakeArgument(Arguments, Wide), 16, Width, Pad);
        break;
      default:
        break;
    }
  }
  return Count;
}

// On IA-32 the variable arguments are the 4-byte stack slots after Format, and a
// va_list is a pointer to the first of them: exactly what ConsolePrintV reads.
static_assert(__is_same(__builtin_va_list, char *), "IA-32 argument slots expected");

extern "C" UINT32 ConsolePrint(const CHAR8 *Format, ...) {
  va_list Arguments;
  va_start(Arguments, Format);
  UINT32 Count = ConsolePrintV(Format, reinterpret_cast<const UINT32 *>(Arguments));
  va_end(Arguments);
  return Count;
}
