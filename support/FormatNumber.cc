// The number converters of the formatting engine. Digits are produced least
// significant first into a small reversed area, then written out behind the
// padding, so the result never needs more than the caller's work area.
#include "support/Format.h"
#include "support/Math64.h"

namespace {

constexpr CHAR8 HEX_DIGITS[] = "0123456789ABCDEF";

constexpr UINT32 ClampWidth(UINT32 Width) {
  return Width > FORMAT_NUMBER_WIDTH_LIMIT ? FORMAT_NUMBER_WIDTH_LIMIT : Width;
}

// PadCount padding characters, then the digits most significant first, then the NUL.
VOID WriteNumber(CHAR8 *Text, CHAR8 Pad, UINT32 PadCount, const CHAR8 *Reversed, UINT32 Length) {
  while (PadCount-- > 0) {
    *Text++ = Pad;
  }
  while (Length > 0) {
    *Text++ = Reversed[--Length];
  }
  *Text = '\0';
}

}  // namespace

extern "C" VOID FormatHexValue(CHAR8 *Text, UINT64 Value, UINT32 Flags, UINT32 Width) {
  CHAR8 Reversed[16];
  UINT32 Digits = 0;
  do {
    Reversed[Digits++] = HEX_DIGITS[static_cast<UINT32>(Value) & 0xF];
    Value = ShiftRight64(Value, 4);
  } while (Value != 0);

  // Zero fill wins over the left flag; the left flag alone means no padding.
  Width = ClampWidth(Width);
  UINT32 PadCount = 0;
  CHAR8 Pad = ' ';
  if ((Flags & FORMAT_ZERO) != 0) {
    Pad = '0';
  } else if ((Flags & FORMAT_LEFT) != 0) {
    Width = 0;
  }
  if (Digits < Width) {
    PadCount = Width - Digits;
  }
  WriteNumber(Text, Pad, PadCount, Reversed, Digits);
}

extern "C" VOID FormatDecimalValue(CHAR8 *Text, UINT64 Value, UINT32 Flags, UINT32 Width) {
  const bool Negative = (Flags & FORMAT_SIGNED) != 0 && static_cast<INT64>(Value) < 0;
  if (Negative) {
    Value = 0 - Value;
  }

  // 20 digits and 6 separators at most.
  CHAR8 Reversed[26];
  UINT32 Length = 0;
  UINT32 Digits = 0;
  do {
    UINT32 Remainder;
    Value = Divide64x32(Value, 10, &Remainder);
    Reversed[Length++] = static_cast<CHAR8>('0' + Remainder);
    Digits++;
    if ((Flags & FORMAT_COMMA) != 0 && Digits % 3 == 0 && Value != 0) {
      Reversed[Length++] = ',';
    }
  } while (Value != 0);

  // A negative number is padded with spaces between its sign and its digits.
  const UINT32 Count = Length + (Negative ? 1 : 0);
  const CHAR8 Pad = !Negative && (Flags & FORMAT_ZERO) != 0 ? '0' : ' ';
  Width = ClampWidth(Width);
  UINT32 PadCount = 0;
  if ((Flags & FORMAT_LEFT) == 0 && Count < Width) {
    PadCount = Width - Count;
  }
  if (Negative) {
    *Text++ = '-';
  }
  WriteNumber(Text, Pad, PadCount, Reversed, Length);
}
