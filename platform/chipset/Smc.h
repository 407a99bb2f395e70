// The system management controller's byte protocol on ports 0x300 (data) and 0x304
// (status and command), platform/SmcProtocol.h. Every operation returns TRUE on
// success and FALSE at the first wait that runs out (about 100 ms); nothing is
// retried. A board without an SMC says so (SmcBoardPresent), and there every
// operation fails at once.
#pragma once

#include "EfiTypes.h"
#include "platform/SmcProtocol.h"

// A wait polls the status this often, with this many microseconds after each miss.
constexpr UINT32 SMC_WAIT_TRIES = 1000;
constexpr UINT32 SMC_WAIT_DELAY_MICROSECONDS = 100;

// On a board without an SMC every wait, and so every operation below, fails at
// once without touching the ports.
BOOLEAN SmcWaitStatus(UINT8 Mask, UINT8 Value);
BOOLEAN SmcSendCommand(UINT8 Command);
BOOLEAN SmcWriteDataByte(UINT8 Byte);
BOOLEAN SmcReadDataByte(UINT8 *Byte);
BOOLEAN SmcSendKey(UINT32 Key);

BOOLEAN SmcReadKey(UINT32 Key, UINT8 Length, UINT8 *Buffer);
BOOLEAN SmcWriteKey(UINT32 Key, UINT8 Length, const UINT8 *Buffer);
// On a timeout the outputs hold what was read so far.
BOOLEAN SmcGetKeyInfo(UINT32 Key, UINT8 *Size, UINT32 *DataType, UINT8 *Attributes);
