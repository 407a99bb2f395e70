/*
 * Writes text and hexadecimal numbers to COM1 byte by byte, holding no state of its own.
 */
#include "agent/InterimSerial.h"

#include "platform/Uart16550.h"

VOID InterimSerialInit(VOID) { Uart16550Initialize(UART_COM1_BASE); }

VOID InterimSerialWriteText(const CHAR8 *Text) {
  for (; *Text != '\0'; Text++) {
    Uart16550WriteByte(UART_COM1_BASE, (UINT8)*Text);
  }
}

VOID InterimSerialWriteHex(UINT32 Value, UINT32 Digits) {
  for (UINT32 Index = Digits; Index > 0; Index--) {
    // Positions past the eighth digit print 0, because shifting a UINT32 by 32 or more is
    // undefined.
    UINT32 Nibble = (Index - 1) < 8 ? (Value >> (4 * (Index - 1))) & 0xF : 0;
    Uart16550WriteByte(UART_COM1_BASE, (UINT8)(Nibble < 10 ? '0' + Nibble : 'A' + Nibble - 10));
  }
}
