#include "platform/chipset/Smc.h"

#include "platform/MicroSecondDelay.h"
#include "platform/PortIo.h"

BOOLEAN SmcWaitStatus(UINT8 Mask, UINT8 Value) {
  if (!SmcBoardPresent()) {
    return FALSE;
  }
  for (UINT32 Try = 0; Try < SMC_WAIT_TRIES; Try++) {
    if ((PortIn8(SMC_STATUS_PORT) & Mask) == Value) {
      return TRUE;
    }
    MicroSecondDelay(SMC_WAIT_DELAY_MICROSECONDS);
  }
  return FALSE;
}

BOOLEAN SmcSendCommand(UINT8 Command) {
  if (!SmcWaitStatus(SMC_STATUS_INPUT_FULL, 0)) {
    return FALSE;
  }
  PortOut8(SMC_STATUS_PORT, Command);
  return SmcWaitStatus(SMC_STATUS_BUSY, SMC_STATUS_BUSY);
}

BOOLEAN SmcWriteDataByte(UINT8 Byte) {
  if (!SmcWaitStatus(SMC_STATUS_INPUT_FULL, 0)) {
    return FALSE;
  }
  PortOut8(SMC_DATA_PORT, Byte);
  return TRUE;
}

BOOLEAN SmcReadDataByte(UINT8 *Byte) {
  if (!SmcWaitStatus(SMC_STATUS_BUSY, SMC_STATUS_BUSY) ||
      !SmcWaitStatus(SMC_STATUS_DATA_READY, SMC_STATUS_DATA_READY)) {
    return FALSE;
  }
  *Byte = PortIn8(SMC_DATA_PORT);
  return SmcWaitStatus(SMC_STATUS_BUSY, SMC_STATUS_BUSY);
}

BOOLEAN SmcSendKey(UINT32 Key) {
  for (INT32 Shift = 24; Shift >= 0; Shift -= 8) {
    if (!SmcWriteDataByte((UINT8)(Key >> Shift))) {
      return FALSE;
    }
  }
  return TRUE;
}

BOOLEAN SmcReadKey(UINT32 Key, UINT8 Length, UINT8 *Buffer) {
  if (!SmcWaitStatus(SMC_STATUS_BUSY, 0) || !SmcSendCommand(SMC_COMMAND_READ_KEY) ||
      !SmcSendKey(Key) || !SmcWriteDataByte(Length)) {
    return FALSE;
  }
  for (UINT32 Index = 0; Index < Length; Index++) {
    if (!SmcReadDataByte(&Buffer[Index])) {
      return FALSE;
    }
  }
  return SmcWaitStatus(SMC_STATUS_BUSY, 0);
}

BOOLEAN SmcWriteKey(UINT32 Key, UINT8 Length, const UINT8 *Buffer) {
  // The busy bit is confirmed a second time after the command has been taken.
  if (!SmcWaitStatus(SMC_STATUS_BUSY, 0) || !SmcSendCommand(SMC_COMMAND_WRITE_KEY) ||
      !SmcWaitStatus(SMC_STATUS_BUSY, SMC_STATUS_BUSY) || !SmcSendKey(Key) ||
      !SmcWriteDataByte(Length)) {
    return FALSE;
  }
  for (UINT32 Index = 0; Index < Length; Index++) {
    if (!SmcWriteDataByte(Buffer[Index])) {
      return FALSE;
    }
  }
  return SmcWaitStatus(SMC_STATUS_BUSY, 0);
}

BOOLEAN SmcGetKeyInfo(UINT32 Key, UINT8 *Size, UINT32 *DataType, UINT8 *Attributes) {
  if (!SmcWaitStatus(SMC_STATUS_BUSY, 0) || !SmcSendCommand(SMC_COMMAND_KEY_INFO) ||
      !SmcSendKey(Key) || !SmcReadDataByte(Size)) {
    return FALSE;
  }
  *DataType = 0;
  for (UINT32 Index = 0; Index < 4; Index++) {
    UINT8 Byte;
    if (!SmcReadDataByte(&Byte)) {
      return FALSE;
    }
    *DataType = *DataType << 8 | Byte;
  }
  if (!SmcReadDataByte(Attributes)) {
    return FALSE;
  }
  return SmcWaitStatus(SMC_STATUS_BUSY, 0);
}
