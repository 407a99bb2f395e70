#include "platform/chipset/SmcScrambled.h"

#include "platform/chipset/Smc.h"

BOOLEAN SmcReadKeyScrambled(UINT32 ScrambledKey, UINT8 Length, UINT8 *Buffer) {
  return SmcReadKey(SmcUnscrambleKey(ScrambledKey), Length, Buffer);
}

BOOLEAN SmcWriteKeyScrambled(UINT32 ScrambledKey, UINT8 Length, const UINT8 *Buffer) {
  return SmcWriteKey(SmcUnscrambleKey(ScrambledKey), Length, Buffer);
}
