#include "platform/usermode/BlockMove.h"
#include "support/BaseMemory.h"
#include "support/UnalignedWord.h"

namespace {

// Words of the pattern, then the last 0..3 bytes.
void FillWords(UINT8 *Buffer, UINT32 Count, UINT32 Pattern) {
  for (UINT32 Words = Count / 4; Words != 0; Words--) {
    *reinterpret_cast<UNALIGNED_UINT32 *>(Buffer) = Pattern;
    Buffer += 4;
  }
  for (UINT32 Bytes = Count % 4; Bytes != 0; Bytes--) {
    *Buffer++ = static_cast<UINT8>(Pattern);
  }
}

}  // namespace

extern "C" VOID FillMem(VOID *Buffer, UINTN Count, UINT8 Value) {
  auto *To = static_cast<UINT8 *>(Buffer);
  UINT32 Pattern = Value * 0x01010101u;
  if (Count >= 256) {
    // Short buffers are not worth the block loop's set-up; long ones first reach
    // an 8-byte boundary so that every block store is aligned.
    while ((reinterpret_cast<UINTN>(To) & 7) != 0) {
      *To++ = Value;
      Count--;
    }
    UINT32 Blocks = Count / 64;
    BlockMoveFill64(To, Blocks, Pattern);
    To += Blocks * 64;
    Count -= Blocks * 64;
  }
  FillWords(To, Count, Pattern);
}
