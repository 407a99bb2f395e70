#include "Board.h"

#include "platform/chipset/Uart16550.h"

VOID BoardSerialInit(VOID) { Uart16550Initialize(UART_COM1_BASE); }

VOID BoardSerialWriteByte(UINT8 Byte) { Uart16550WriteByte(UART_COM1_BASE, Byte); }
