#include "Board.h"

#include "support/Math64.h"

namespace {

CHAR8 HexDigit(UINT32 Nibble) { return (CHAR8)(Nibble < 10 ? '0' + Nibble : 'A' + Nibble - 10); }

}  // namespace

VOID BoardPrint(const CHAR8 *Text) {
  for (; *Text != '\0'; Text++) {
    BoardSerialWriteByte((UINT8)*Text);
  }
}

VOID BoardPrintLineEnd(VOID) { BoardPrint("\r\n"); }

VOID BoardPrintHex(UINT64 Value, UINT32 Digits) {
  if (Digits > 16) {
    Digits = 16;
  }
  for (UINT32 Index = Digits; Index > 0; Index--) {
    // The highest digit goes first: 0x1A2 with 4 digits shifts by 12, 8, 4 and 0 and prints 01A2.
    // With 2 digits only the low A2 appears.
    BoardSerialWriteByte((UINT8)HexDigit((UINT32)ShiftRight64(Value, 4 * (Index - 1)) & 0xF));
  }
}

VOID BoardPrintHex0x(UINT64 Value, UINT32 Digits) {
  BoardPrint("0x");
  BoardPrintHex(Value, Digits);
}

VOID BoardPrintDecimal(UINT64 Value) {
  CHAR8 Digits[20];  // 2^64 has 20 decimal digits
  UINT32 Count = 0;
  // Digits come out lowest first, so 305 is stored as 5, 0, 3 and printed backwards. Testing at
  // the end makes zero print one 0.
  do {
    UINT32 Remainder;
    Value = Divide64x32(Value, 10, &Remainder);
    Digits[Count++] = (CHAR8)('0' + Remainder);
  } while (Value != 0);
  while (Count > 0) {
    BoardSerialWriteByte((UINT8)Digits[--Count]);
  }
}

VOID BoardPrintGuid(const EFI_GUID *Guid) {
  BoardPrintHex(Guid->Data1, 8);
  BoardPrint("-");
  BoardPrintHex(Guid->Data2, 4);
  BoardPrint("-");
  BoardPrintHex(Guid->Data3, 4);
  BoardPrint("-");
  BoardPrintHex(Guid->Data4[0], 2);
  BoardPrintHex(Guid->Data4[1], 2);
  BoardPrint("-");
  for (UINT32 Index = 2; Index < 8; Index++) {
    BoardPrintHex(Guid->Data4[Index], 2);
  }
}
