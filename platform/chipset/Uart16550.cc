#include "platform/chipset/Uart16550.h"

#include "platform/PortIo.h"

namespace {

UINT8 UartRead(UINT16 Base, UINT16 Register) { return PortIn8((UINT16)(Base + Register)); }

VOID UartWrite(UINT16 Base, UINT16 Register, UINT8 Value) {
  PortOut8((UINT16)(Base + Register), Value);
}

}  // namespace

VOID Uart16550Initialize(UINT16 Base) {
  UartWrite(Base, UART_LCR, UART_LCR_DLAB);
  UartWrite(Base, UART_IER_DLM, (UINT8)(UART_DIVISOR_115200 >> 8));
  UartWrite(Base, UART_RBR_THR, (UINT8)UART_DIVISOR_115200);
  UartWrite(Base, UART_IIR_FCR, UART_FCR_ENABLE);
  UartWrite(Base, UART_LCR, UART_LCR_8N1);
  UartWrite(Base, UART_MCR, UART_MCR_DTR_RTS);
}

VOID Uart16550WriteByte(UINT16 Base, UINT8 Byte) {
  while ((UartRead(Base, UART_LSR) & UART_LSR_THR_EMPTY) == 0) {
  }
  UartWrite(Base, UART_RBR_THR, Byte);
}

BOOLEAN Uart16550PollByte(UINT16 Base, UINT8 *Byte) {
  if ((UartRead(Base, UART_LSR) & UART_LSR_DATA_READY) == 0) {
    return FALSE;
  }
  *Byte = UartRead(Base, UART_RBR_THR);
  return TRUE;
}

BOOLEAN Uart16550DataReady(UINT16 Base) {
  return (UartRead(Base, UART_LSR) & UART_LSR_DATA_READY) != 0;
}

VOID Uart16550FlushReceive(UINT16 Base) {
  UartWrite(Base, UART_IIR_FCR, (UINT8)(UartRead(Base, UART_IIR_FCR) | UART_FCR_RECEIVE_RESET));
  while ((UartRead(Base, UART_LSR) & UART_LSR_DATA_READY) != 0) {
    UartRead(Base, UART_RBR_THR);
  }
}

UINT8 Uart16550ReadReceiveBuffer(UINT16 Base) { return UartRead(Base, UART_RBR_THR); }

VOID Uart16550ResetTransmit(UINT16 Base) {
  UartWrite(Base, UART_IIR_FCR, (UINT8)(UartRead(Base, UART_IIR_FCR) | UART_FCR_TRANSMIT_RESET));
  while ((UartRead(Base, UART_LSR) & UART_LSR_TRANSMITTER_EMPTY) == 0) {
  }
}

BOOLEAN Uart16550Present(UINT16 Base) {
  UartWrite(Base, UART_SCR, UART_SCRATCH_PROBE);
  return UartRead(Base, UART_SCR) == UART_SCRATCH_PROBE;
}
