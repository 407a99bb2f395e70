#include "platform/BlockMove.h"
#include "support/BaseMemory.h"
#include "support/UnalignedWord.h"

namespace {

// Source below Destination inside the same range: only a copy from the top down
// reads every byte before it is overwritten.
void CopyBackwards(UINT8 *Destination, const UINT8 *Source, UINT32 Count) {
  while (Count != 0) {
    Count--;
    Destination[Count] = Source[Count];
  }
}

// Correct for Source at or above Destination, overlapping or not: every piece is
// read before anything above it is written. Long moves go to the string move whole:
// it copes with any alignment of either end, and an alignment step of its own
// only slows it down.
void CopyForwards(UINT8 *Destination, const UINT8 *Source, UINT32 Count) {
  if (Count >= BLOCK_MOVE_COPY_STRING_THRESHOLD) {
    BlockMoveCopyString(Destination, Source, Count);
    return;
  }
  while (Count != 0 && (reinterpret_cast<UINTN>(Destination) & 3) != 0) {
    *Destination++ = *Source++;
    Count--;
  }
  UINT32 Blocks = Count / 64;
  if (Blocks != 0) {
    BlockMoveCopy64(Destination, Source, Blocks);
    Destination += Blocks * 64;
    Source += Blocks * 64;
    Count -= Blocks * 64;
  }
  while (Count >= 4) {
    *reinterpret_cast<UNALIGNED_UINT32 *>(Destination) =
        *reinterpret_cast<const UNALIGNED_UINT32 *>(Source);
    Destination += 4;
    Source += 4;
    Count -= 4;
  }
  while (Count != 0) {
    *Destination++ = *Source++;
    Count--;
  }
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
  CopyForwards(To, From, Count);
}
