#include "platform/usermode/BlockMove.h"
#include "support/BaseMemory.h"

namespace {

UINTN AddressOf(const UINT8 *Pointer) { return reinterpret_cast<UINTN>(Pointer); }

// What the string move is worth against the block loops, which depends on how wide
// the loops are: from which length on it takes a move, and the shortest piece of
// a move from the top down.
struct StringMovePolicy {
  UINT32 Threshold;
  UINT32 PieceMinimum;
};
constexpr StringMovePolicy WITH_SSE = {BLOCK_MOVE_SSE_STRING_THRESHOLD,
                                       BLOCK_MOVE_SSE_STRING_THRESHOLD};
constexpr StringMovePolicy WITHOUT_SSE = {BLOCK_MOVE_COPY_STRING_THRESHOLD,
                                          BLOCK_MOVE_STRING_PIECE_MINIMUM};

bool StringMoveFits(const StringMovePolicy &Policy, const UINT8 *Destination, const UINT8 *Source,
                    UINT32 Count) {
  return Count >= Policy.Threshold &&
         !BlockMoveStringIsSlow(AddressOf(Destination), AddressOf(Source));
}

// Source below Destination inside the same range, Distance bytes apart: only a
// copy from the top down reads every byte before it is overwritten, here as
// string moves of pieces as long as the distance. Returns whether the string move
// took it.
bool CopyDownAsStringPieces(const StringMovePolicy &Policy, UINT8 *Destination, const UINT8 *Source,
                            UINT32 Count, UINT32 Distance) {
  if (Distance < Policy.PieceMinimum || !StringMoveFits(Policy, Destination, Source, Count)) {
    return false;
  }
  BlockMoveCopyStringDown(Destination, Source, Count);
  return true;
}

// Whether the two ranges overlap, and whether Source lies below Destination
// inside them: the overlap that only a copy from the top down moves correctly.
struct Overlap {
  bool Any;
  bool Downwards;
};

Overlap OverlapOf(const UINT8 *To, const UINT8 *From, UINT32 Count) {
  const UINTN ToAddress = AddressOf(To);
  const UINTN FromAddress = AddressOf(From);
  const bool Any = FromAddress + Count > ToAddress && ToAddress + Count > FromAddress;
  return {Any, Any && FromAddress < ToAddress};
}

// The moves of a processor with SSE on, Count at least one block. The SSE moves
// take overlaps whose ends lie at least 16 bytes apart; nearer ones go through
// MM0, eight bytes at a time. A move apart may go either way, and goes the faster.
void CopyWithSse(UINT8 *To, const UINT8 *From, UINT32 Count) {
  const Overlap Ranges = OverlapOf(To, From, Count);
  const UINT32 Up = static_cast<UINT32>(AddressOf(To) - AddressOf(From));
  if (Ranges.Downwards) {
    if (CopyDownAsStringPieces(WITH_SSE, To, From, Count, Up)) {
      return;
    }
    if (Up < BLOCK_MOVE_SSE_DISTANCE_MINIMUM) {
      BlockMoveCopyDown(To, From, Count);
      return;
    }
    BlockMoveSseCopyDown(To, From, Count);
    return;
  }
  if (Count < BLOCK_MOVE_SSE_STRING_LIMIT && StringMoveFits(WITH_SSE, To, From, Count)) {
    BlockMoveCopyString(To, From, Count);
    return;
  }
  if (!Ranges.Any && Count >= BLOCK_MOVE_SSE_DOWN_THRESHOLD &&
      BlockMoveStringIsSlow(AddressOf(To), AddressOf(From))) {
    BlockMoveSseCopyDown(To, From, Count);
    return;
  }
  if (Ranges.Any && 0u - Up < BLOCK_MOVE_SSE_DISTANCE_MINIMUM) {
    BlockMoveCopyUp(To, From, Count);
    return;
  }
  BlockMoveSseCopyUp(To, From, Count);
}

void CopyWithoutSse(UINT8 *To, const UINT8 *From, UINT32 Count) {
  if (OverlapOf(To, From, Count).Downwards) {
    const UINT32 Up = static_cast<UINT32>(AddressOf(To) - AddressOf(From));
    if (!CopyDownAsStringPieces(WITHOUT_SSE, To, From, Count, Up)) {
      BlockMoveCopyDown(To, From, Count);
    }
    return;
  }
  // Source at or above Destination, overlapping or not. Long moves go to the
  // string move whole where it is fast: it copes with any alignment of either end,
  // and an alignment step of its own only slows it down.
  if (StringMoveFits(WITHOUT_SSE, To, From, Count)) {
    BlockMoveCopyString(To, From, Count);
    return;
  }
  BlockMoveCopyUp(To, From, Count);
}

// Every move but the common ones below. Out of line, so that CopyMem's way to them
// needs no register of its own.
[[gnu::noinline]] void CopyAnyOtherWay(UINT8 *To, const UINT8 *From, UINT32 Count) {
  if (To == From) {
    return;
  }
  // Below one block neither loop runs, and CR4 need not be read.
  if (Count >= BLOCK_MOVE_SSE_MINIMUM && BlockMoveSseIsOn()) {
    CopyWithSse(To, From, Count);
    return;
  }
  CopyWithoutSse(To, From, Count);
}

}  // namespace

// Also the PEI service CopyMem: the services table points here directly.
//
// The common moves first, one block to just under the string move's length with
// SSE: apart or from above at least 16 bytes, and down inside the range from
// below at least 16 bytes. Up is Destination - Source modulo 2^32: at least Count
// when Destination does not lie inside the source range, at most 2^32 - 16 when
// Source is not 1-15 bytes above it. They go straight to a routine that tests CR4
// itself, with CopyMem's own arguments, and takes the SSE move or what a processor
// without SSE takes there (as CopyWithSse and CopyWithoutSse would): the C++ then
// keeps nothing across the test (measured: going through them costs up to a fifth
// of the speed from 256 bytes to 1 KiB).
extern "C" VOID EFIAPI CopyMem(VOID *Destination, const VOID *Source, UINTN Count) {
  const UINTN To = reinterpret_cast<UINTN>(Destination);
  const UINTN From = reinterpret_cast<UINTN>(Source);
  const UINT32 Up = static_cast<UINT32>(To - From);
  if (Count >= BLOCK_MOVE_SSE_MINIMUM && Count < BLOCK_MOVE_SSE_STRING_THRESHOLD) {
    if (Up >= Count && Up <= 0u - BLOCK_MOVE_SSE_DISTANCE_MINIMUM) {
      if (Count < BLOCK_MOVE_COPY_STRING_THRESHOLD || BlockMoveStringIsSlow(To, From)) {
        BlockMoveCopyUpSseElseMm0(Destination, Source, Count);
        return;
      }
      BlockMoveCopyUpSseElseString(Destination, Source, Count);
      return;
    }
    if (Up < Count && Up >= BLOCK_MOVE_SSE_DISTANCE_MINIMUM) {
      if (Count < BLOCK_MOVE_COPY_STRING_THRESHOLD || Up < BLOCK_MOVE_STRING_PIECE_MINIMUM ||
          BlockMoveStringIsSlow(To, From)) {
        BlockMoveCopyDownSseElseMm0(Destination, Source, Count);
        return;
      }
      BlockMoveCopyDownSseElseString(Destination, Source, Count);
      return;
    }
  }
  CopyAnyOtherWay(static_cast<UINT8 *>(Destination), static_cast<const UINT8 *>(Source), Count);
}
