#include "boards/q35/lib/BoardSerial.h"

#include "platform/PortIo.h"

namespace {

constexpr UINT16 UART_DATA = BOARD_COM1_BASE + 0;
constexpr UINT16 UART_INTERRUPT_ENABLE = BOARD_COM1_BASE + 1;
constexpr UINT16 UART_FIFO_CONTROL = BOARD_COM1_BASE + 2;
constexpr UINT16 UART_LINE_CONTROL = BOARD_COM1_BASE + 3;
constexpr UINT16 UART_MODEM_CONTROL = BOARD_COM1_BASE + 4;
constexpr UINT16 UART_LINE_STATUS = BOARD_COM1_BASE + 5;

constexpr UINT8 LCR_DLAB = 0x80;
constexpr UINT8 LCR_8N1 = 0x03;
constexpr UINT8 LSR_THR_EMPTY = 0x20;
constexpr UINT16 DIVISOR_115200 = 1;  // 1.8432 MHz / 16 / 115200

// A transmitter that never reports empty must not stop the boot.
constexpr UINT32 TRANSMIT_POLL_LIMIT = 100000;

}  // namespace

VOID BoardSerialInit(VOID) {
  PortOut8(UART_LINE_CONTROL, LCR_DLAB);
  PortOut8(UART_DATA, (UINT8)DIVISOR_115200);
  PortOut8(UART_INTERRUPT_ENABLE, (UINT8)(DIVISOR_115200 >> 8));
  PortOut8(UART_LINE_CONTROL, LCR_8N1);
  PortOut8(UART_INTERRUPT_ENABLE, 0x00);
  PortOut8(UART_FIFO_CONTROL, 0x07);
  PortOut8(UART_MODEM_CONTROL, 0x03);
}

VOID BoardSerialWriteByte(UINT8 Byte) {
  for (UINT32 Poll = 0; Poll < TRANSMIT_POLL_LIMIT; Poll++) {
    if ((PortIn8(UART_LINE_STATUS) & LSR_THR_EMPTY) != 0) {
      break;
    }
  }
  PortOut8(UART_DATA, Byte);
}
