// 64-bit arithmetic that a 32-bit processor cannot do in one instruction.
#pragma once

#include "EfiTypes.h"

extern "C" {
UINT64 ShiftLeft64(UINT64 Value, UINT32 Count);
UINT64 ShiftRight64(UINT64 Value, UINT32 Count);
UINT64 Multiply64x32(UINT64 Value, UINT32 Multiplier);
// Divisor must not be 0. Remainder may be null.
UINT64 Divide64x32(UINT64 Dividend, UINT32 Divisor, UINT32 *Remainder);
UINT16 ByteSwap16(UINT16 Value);
}
