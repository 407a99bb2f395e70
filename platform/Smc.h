// The system management controller's byte protocol on ports 0x300 (data) and 0x304
// (status and command). A key is four ASCII characters, the first in bits 31:24,
// sent in reading order. Every operation returns TRUE on success and FALSE at the
// first wait that runs out (about 100 ms); nothing is retried. A board without an
// SMC says so (SmcBoardPresent), and there every operation fails at once.
#pragma once

#include "EfiTypes.h"

constexpr UINT16 SMC_DATA_PORT = 0x300;
constexpr UINT16 SMC_STATUS_PORT = 0x304;  // status on read, command on write

constexpr UINT8 SMC_STATUS_DATA_READY = 0x01;  // a byte waits at the data port
constexpr UINT8 SMC_STATUS_INPUT_FULL = 0x02;  // the last byte written is not taken yet
constexpr UINT8 SMC_STATUS_BUSY = 0x04;        // a transaction is in progress

constexpr UINT8 SMC_COMMAND_READ_KEY = 0x10;
constexpr UINT8 SMC_COMMAND_WRITE_KEY = 0x11;
constexpr UINT8 SMC_COMMAND_KEY_INFO = 0x13;

// A wait polls the status this often, with this many microseconds after each miss.
constexpr UINT32 SMC_WAIT_TRIES = 1000;
constexpr UINT32 SMC_WAIT_DELAY_MICROSECONDS = 100;

// Bytes of KEY_INFO: size, four type bytes (the first in bits 31:24), attributes.
constexpr UINT32 SMC_KEY_INFO_BYTES = 6;

constexpr UINT32 SmcKeyFromText(const CHAR8 Text[4]) {
  return (UINT32)(UINT8)Text[0] << 24 | (UINT32)(UINT8)Text[1] << 16 | (UINT32)(UINT8)Text[2] << 8 |
         (UINT32)(UINT8)Text[3];
}

// Keys this firmware names in the clear.
constexpr UINT32 SMC_KEY_STORED_TERMINAL = SmcKeyFromText("STDK");  // two bytes
constexpr UINT32 SMC_KEY_NACK = SmcKeyFromText("NACK");             // one byte

// Whether the board carries an SMC. It is a fact of the board, not something to
// probe: on a board without one nothing answers at the ports, and finding that
// out costs every transaction its time-out. The image takes it from the build
// setting PEI_SMC_PRESENT (platform/ia32), the simulator from its machine.
BOOLEAN SmcBoardPresent(VOID);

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
