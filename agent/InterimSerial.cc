#include "agent/InterimSerial.h"

#include "platform/PortIo.h"

namespace {

constexpr UINT16 UART_DATA = INTERIM_COM1_BASE + 0;          // THR, or DLL with DLAB
constexpr UINT16 UART_INTERRUPT_ENABLE = INTERIM_COM1_BASE + 1;  // IER, or DLM with DLAB
constexpr UINT16 UART_FIFO_CONTROL = INTERIM_COM1_BASE + 2;
constexpr UINT16 UART_LINE_CONTROL = INTERIM_COM1_BASE + 3;
constexpr UINT16 UART_MODEM_CONTROL = INTERIM_COM1_BASE + 4;
constexpr UINT16 UART_LINE_STATUS = INTERIM_COM1_BASE + 5;

constexpr UINT8 LCR_DLAB = 0x80;
constexpr UINT8 LCR_8N1 = 0x03;
constexpr UINT8 LSR_THR_EMPTY = 0x20;
constexpr UINT16 DIVISOR_115200 = 1;  // 1.8432 MHz / 16 / 115200

// A UART that never drains must not stop the machine: after this many polls the
// byte is written anyway (QEMU's transmitter is always empty).
constexpr UINT32 TRANSMIT_POLL_LIMIT = 100000;

VOID InterimSerialWriteByte(UINT8 Byte) {
  for (UINT32 Poll = 0; Poll < TRANSMIT_POLL_LIMIT; Poll++) {
    if ((PortIn8(UART_LINE_STATUS) & LSR_THR_EMPTY) != 0) {
      break;
    }
  }
  PortOut8(UART_DATA, Byte);
}

}  // namespace

VOID InterimSerialInit(VOID) {
  PortOut8(UART_LINE_CONTROL, LCR_DLAB);
  PortOut8(UART_DATA, (UINT8)DIVISOR_115200);
  PortOut8(UART_INTERRUPT_ENABLE, (UINT8)(DIVISOR_115200 >> 8));
  PortOut8(UART_LINE_CONTROL, LCR_8N1);
  PortOut8(UART_INTERRUPT_ENABLE, 0x00);
  PortOut8(UART_FIFO_CONTROL, 0x07);   // enable, clear both FIFOs
  PortOut8(UART_MODEM_CONTROL, 0x03);  // DTR and RTS
}

VOID InterimSerialWriteText(const CHAR8 *Text) {
  for (; *Text != '\0'; Text++) {
    InterimSerialWriteByte((UINT8)*Text);
  }
}

VOID InterimSerialWriteHex(UINT32 Value, UINT32 Digits) {
  for (UINT32 Index = Digits; Index > 0; Index--) {
    UINT32 Nibble = (Index - 1) < 8 ? (Value >> (4 * (Index - 1))) & 0xF : 0;
    InterimSerialWriteByte((UINT8)(Nibble < 10 ? '0' + Nibble : 'A' + Nibble - 10));
  }
}
