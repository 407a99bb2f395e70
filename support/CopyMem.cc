#include "platform/usermode/BlockMove.h"
#include "support/BaseMemory.h"

namespace {

UINTN AddressOf(const UINT8 *Pointer) { return reinterpret_cast<UINTN>(Pointer); }

bool StringMoveFits(const UINT8 *Destination, const UINT8 *Source, UINT32 Count) {
  return Count >= BLOCK_MOVE_COPY_STRING_THRESHOLD &&
         !BlockMoveStringIsSlow(AddressOf(Destination), AddressOf(Source));
}

// Source below Destination inside the same range: only a copy from the top down
// reads every byte before it is overwritten.
void CopyBackwards(UINT8 *Destination, const UINT8 *Source, UINT32 Count) {
  const UINT32 Distance = static_cast<UINT32>(AddressOf(Destination) - AddressOf(Source));
  if (Distance < BLOCK_MOVE_STRING_PIECE_MINIMUM || !StringMoveFits(Destination, Source, Count)) {
    BlockMoveCopyDown(Destination, Source, Count);
    return;
  }
  // A piece no longer than the distance has its destination wholly above its
  // source, and lands only on bytes the pieces above it have already read.
  while (Count > Distance) {
    Count -= Distance;
    BlockMoveCopyString(Destination + Count, Source + Count, Distance);
  }
  BlockMoveCopyString(Destination, Source, Count);
}

}  // namespace

// Also the PEI service CopyMem: the services table points here directly.
extern "C" VOID EFIAPI CopyMem(VOID *Destination, const VOID *Source, UINTN Count) {
  auto *To = static_cast<UINT8 *>(Destination);
  const auto *From = static_cast<const UINT8 *>(Source);
  UINTN ToAddress = reinterpret_cast<UINTN>(To);
  UINTN FromAddress = reinterpret_cast<UINTN>(From);
  bool Overlap = FromAddress + Count > ToAddress && ToAddress + Count > FromAddress;
  if (Overlap && FromAddress == ToAddress) {
    return;
  }
  if (Overlap && FromAddress < ToAddress) {
    CopyBackwards(To, From, Count);
    return;
  }
  // Source at or above Destination, overlapping or not. Long moves go to the
  // string move whole where it is fast: it copes with any alignment of either end,
  // and an alignment step of its own only slows it down.
  if (StringMoveFits(To, From, Count)) {
    BlockMoveCopyString(To, From, Count);
    return;
  }
  BlockMoveCopyUp(To, From, Count);
}
