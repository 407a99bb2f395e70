// A GUID in the 8-4-4-4-12 form, upper case, put together from the number
// converter: the engine calls this for %g, so it does not call the engine.
#include "support/Format.h"

namespace {

constexpr UINT32 GUID_TEXT_SIZE = 36 + 1;

// Digits zero-filled hexadecimal digits of Value at At; returns the next place.
CHAR8 *PutHex(CHAR8 *At, UINT32 Value, UINT32 Digits) {
  CHAR8 Number[FORMAT_NUMBER_AREA_SIZE];
  FormatHexValue(Number, Value, FORMAT_ZERO, Digits);
  for (const CHAR8 *Digit = Number; *Digit != '\0'; Digit++) {
    *At++ = *Digit;
  }
  return At;
}

}  // namespace

extern "C" UINT32 FormatGuid(const EFI_GUID *Guid, CHAR8 *Buffer, UINT32 BufferSize) {
  CHAR8 Text[GUID_TEXT_SIZE];
  CHAR8 *At = PutHex(Text, Guid->Data1, 8);
  *At++ = '-';
  At = PutHex(At, Guid->Data2, 4);
  *At++ = '-';
  At = PutHex(At, Guid->Data3, 4);
  *At++ = '-';
  for (UINT32 Index = 0; Index < sizeof(Guid->Data4); Index++) {
    if (Index == 2) {
      *At++ = '-';
    }
    At = PutHex(At, Guid->Data4[Index], 2);
  }
  *At = '\0';
  return FormatCopyText(Buffer, BufferSize, Text);
}
