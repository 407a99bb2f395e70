// Keys held only in scrambled form. Unscrambling is three rounds of: rotate left by
// 24 bits, then XOR with the build's scramble constant (PEI_SMC_SCRAMBLE). The
// scrambled keys are build settings made with the same constant.
#pragma once

#include "EfiTypes.h"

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

BOOLEAN SmcReadKeyScrambled(UINT32 ScrambledKey, UINT8 Length, UINT8 *Buffer);
BOOLEAN SmcWriteKeyScrambled(UINT32 ScrambledKey, UINT8 Length, const UINT8 *Buffer);
