// Byte input and output on COM1 through the 16550 driver.
#include "agent/transport/SerialTransport.h"
#include "platform/MicroSecondDelay.h"
#include "platform/PmTimerStopwatch.h"
#include "platform/chipset/Uart16550.h"
#include "support/Math64.h"

extern "C" {

VOID SerialPortInitialize(VOID) { Uart16550Initialize(UART_COM1_BASE); }

VOID SerialPortWriteByte(UINT8 Byte) { Uart16550WriteByte(UART_COM1_BASE, Byte); }

UINT32 SerialPortWriteString(const CHAR8 *Text) {
  UINT32 Sent = 0;
  if (Text == nullptr) {
    return 0;
  }
  for (; Text[Sent] != '\0'; Sent++) {
    SerialPortWriteByte((UINT8)Text[Sent]);
  }
  return Sent;
}

BOOLEAN SerialPortPollByte(UINT8 *Byte) { return Uart16550PollByte(UART_COM1_BASE, Byte); }

BOOLEAN SerialPortByteWaiting(VOID) { return Uart16550DataReady(UART_COM1_BASE); }

BOOLEAN SerialPortReadByte(UINT8 *Byte) {
  while (!SerialPortPollByte(Byte)) {
  }
  return TRUE;
}

BOOLEAN SerialPortReadByteTimeout(UINT8 *Byte, UINT32 DelayMicroseconds, UINT32 Tries) {
  // A count of 0 would wrap to four billion tries: it means one.
  if (Tries == 0) {
    Tries = 1;
  }
  for (;;) {
    if (SerialPortPollByte(Byte)) {
      return TRUE;
    }
    MicroSecondDelay(DelayMicroseconds);
    if (--Tries == 0) {
      return FALSE;
    }
  }
}

BOOLEAN SerialPortReadByteWindow(UINT8 *Byte, UINT32 DelayMicroseconds, UINT32 Tries) {
  if (Tries == 0) {
    Tries = 1;
  }
  const UINT64 Window = Multiply64x32(DelayMicroseconds, Tries);
  PM_TIMER_STOPWATCH Watch;
  PmTimerStopwatchStart(&Watch);
  for (;;) {
    if (SerialPortPollByte(Byte)) {
      return TRUE;
    }
    MicroSecondDelay(DelayMicroseconds);
    if (--Tries == 0 || PmTimerStopwatchMicroseconds(&Watch) >= Window) {
      return FALSE;
    }
  }
}

VOID SerialPortFlushReceive(VOID) { Uart16550FlushReceive(UART_COM1_BASE); }

UINT32 SerialPortDrainReceive(VOID) {
  UINT32 Dropped = 0;
  for (UINT32 Quiet = 0; Quiet < SERIAL_DRAIN_QUIET_TRIES && Dropped < SERIAL_DRAIN_LIMIT;) {
    UINT8 Byte;
    if (SerialPortPollByte(&Byte)) {
      Dropped++;
      Quiet = 0;
      continue;
    }
    // Nothing waits in the UART; a read says there is room for what may still
    // wait behind it (a byte that came just now goes the same way as the rest).
    Uart16550ReadReceiveBuffer(UART_COM1_BASE);
    MicroSecondDelay(SERIAL_DRAIN_QUIET_DELAY);
    Quiet++;
  }
  return Dropped;
}

VOID SerialPortResetTransmit(VOID) { Uart16550ResetTransmit(UART_COM1_BASE); }

BOOLEAN SerialPortPresent(VOID) { return Uart16550Present(UART_COM1_BASE); }

}  // extern "C"
