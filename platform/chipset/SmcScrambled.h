// The SMC operations on keys held only in scrambled form (SmcUnscrambleKey,
// platform/SmcProtocol.h).
#pragma once

#include "EfiTypes.h"
#include "platform/SmcProtocol.h"

BOOLEAN SmcReadKeyScrambled(UINT32 ScrambledKey, UINT8 Length, UINT8 *Buffer);
BOOLEAN SmcWriteKeyScrambled(UINT32 ScrambledKey, UINT8 Length, const UINT8 *Buffer);
