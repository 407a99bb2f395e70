#include "platform/BlockMove.h"
#include "support/BaseMemory.h"

namespace {

UINTN AddressOf(const UINT8 *Pointer) { return reinterpret_cast<UINTN>(Pointer); }

// What the string move and the block loops are worth against each other, which
// depends on how wide the loops are.
struct MovePolicy {
  bool Sse;
  UINT32 StringThreshold;  // the string move from this many bytes on
  UINT32 PieceMinimum;     // the shortest piece of a string move from the top down
};

MovePolicy PolicyFor(UINTN Count) {
  // Below one block neither loop runs, and CR4 need not be read.
  if (Count >= BLOCK_MOVE_SSE_MINIMUM && BlockMoveSseIsOn()) {
    return {true, BLOCK_MOVE_SSE_STRING_THRESHOLD, BLOCK_MOVE_SSE_STRING_THRESHOLD};
  }
  return {false, BLOCK_MOVE_COPY_STRING_THRESHOLD, BLOCK_MOVE_STRING_PIECE_MINIMUM};
}

bool StringMoveFits(const MovePolicy &Policy, const UINT8 *Destination, const UINT8 *Source,
                    UINT32 Count) {
  return Count >= Policy.StringThreshold &&
         !BlockMoveStringIsSlow(AddressOf(Destination), AddressOf(Source));
}

// The SSE moves need a block and, for an overlap, ends at least 16 bytes apart.
bool SseMoveFits(const MovePolicy &Policy, UINT32 Count, bool Overlap, UINT32 Distance) {
  return Policy.Sse && Count >= BLOCK_MOVE_SSE_MINIMUM &&
         (!Overlap || Distance >= BLOCK_MOVE_SSE_DISTANCE_MINIMUM);
}

// Source below Destination inside the same range: only a copy from the top down
// reads every byte before it is overwritten.
void CopyBackwards(const MovePolicy &Policy, UINT8 *Destination, const UINT8 *Source,
                   UINT32 Count) {
  const UINT32 Distance = static_cast<UINT32>(AddressOf(Destination) - AddressOf(Source));
  if (Distance >= Policy.PieceMinimum && StringMoveFits(Policy, Destination, Source, Count)) {
    // A piece no longer than the distance has its destination wholly above its
    // source, and lands only on bytes the pieces above it have already read.
    while (Count > Distance) {
      Count -= Distance;
      BlockMoveCopyString(Destination + Count, Source + Count, Distance);
    }
    BlockMoveCopyString(Destination, Source, Count);
    return;
  }
  if (SseMoveFits(Policy, Count, true, Distance)) {
    BlockMoveSseCopyDown(Destination, Source, Count);
    return;
  }
  BlockMoveCopyDown(Destination, Source, Count);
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
  const MovePolicy Policy = PolicyFor(Count);
  if (Overlap && FromAddress < ToAddress) {
    CopyBackwards(Policy, To, From, Count);
    return;
  }
  // Source at or above Destination, overlapping or not. Long moves go to the
  // string move whole where it is fast: it copes with any alignment of either end,
  // and an alignment step of its own only slows it down.
  if (StringMoveFits(Policy, To, From, Count)) {
    BlockMoveCopyString(To, From, Count);
    return;
  }
  if (SseMoveFits(Policy, Count, Overlap, static_cast<UINT32>(FromAddress - ToAddress))) {
    BlockMoveSseCopyUp(To, From, Count);
    return;
  }
  BlockMoveCopyUp(To, From, Count);
}
