// The system management controller as the firmware and the simulated machine both
// know it: ports 0x300 (data) and 0x304 (status and command), the status bits, the
// commands and the keys this firmware names. A key is four ASCII characters, the
// first in bits 31:24, sent in reading order. Some keys are held only scrambled:
// unscrambling is three rounds of a left rotation by 24 bits and an XOR with the
// build's scramble constant (PEI_SMC_SCRAMBLE); the scrambled keys are build
// settings made with the same constant.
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

// Keys held only scrambled, and the constant they were scrambled with.
constexpr UINT32 SMC_SCRAMBLE = PEI_SMC_SCRAMBLE;
constexpr UINT32 SMC_SCRAMBLED_EARLY_INIT_KEY = PEI_SMC_EARLY_INIT_KEY;
// The two keys that route COM1 through the SMC: 2 routes the line, 0 withdraws it.
constexpr UINT32 SMC_SCRAMBLED_SERIAL_ROUTE_KEY = PEI_SMC_SERIAL_ROUTE_KEY;
constexpr UINT32 SMC_SCRAMBLED_SERIAL_MUX_KEY = PEI_SMC_SERIAL_MUX_KEY;

constexpr UINT32 SmcUnscrambleKey(UINT32 Scrambled) {
  UINT32 Key = Scrambled;
  for (UINT32 Round = 0; Round < 3; Round++) {
    Key = ((Key << 24) | (Key >> 8)) ^ SMC_SCRAMBLE;
  }
  return Key;
}
