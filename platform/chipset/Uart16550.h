// The one 16550 driver of the firmware: polled, no interrupts, no buffer. The debug
// agent's serial transport and the board's modules (separate images, each linking
// this library) talk to COM1 through it.
#pragma once

#include "EfiTypes.h"
#include "platform/Uart16550Registers.h"

// LCR = DLAB; DLM = 0; DLL = 1; FCR = FIFOs on; LCR = 8N1; MCR = DTR and RTS, in
// this order: 115,200 baud, 8N1. The interrupt enable register is left alone.
VOID Uart16550Initialize(UINT16 Base);
// Polls LSR until the transmit holding register is empty (no limit: a UART that is
// absent reads all ones, which says empty), then writes the byte.
VOID Uart16550WriteByte(UINT16 Base, UINT8 Byte);
// One LSR read; when a byte is waiting it is read into Byte and TRUE returned.
BOOLEAN Uart16550PollByte(UINT16 Base, UINT8 *Byte);
// One LSR read: a byte is waiting, and stays there for the next read.
BOOLEAN Uart16550DataReady(UINT16 Base);
// Resets the receive FIFO, then reads and drops what is still waiting.
VOID Uart16550FlushReceive(UINT16 Base);
// Reads RBR whether or not a byte waits. With nothing waiting the value means
// nothing, but the read is what tells QEMU's UART that it has room: once its FIFO
// has filled, it takes more from its socket only after a read of RBR (a FIFO
// reset does not count).
UINT8 Uart16550ReadReceiveBuffer(UINT16 Base);
// Resets the transmit FIFO, then waits (no limit) for the transmitter to be empty.
VOID Uart16550ResetTransmit(UINT16 Base);
// TRUE when the scratch register keeps the probe value.
BOOLEAN Uart16550Present(UINT16 Base);
