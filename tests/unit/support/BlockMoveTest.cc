// CopyMem and FillMem: every size class of the copy (head bytes, 64-byte blocks,
// words, tail, string moves), every overlap, every alignment of both ends in the
// page, on a processor with SSE on and on one without, and the processor state the
// block loops must keep.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/usermode/BlockMove.h"
#include "sim/UserModeWrap.h"
#include "support/BaseMemory.h"

namespace {

// A buffer of distinct-looking bytes, so a byte copied from the wrong place shows.
std::vector<UINT8> Pattern(size_t Size, UINT8 Seed = 0) {
  std::vector<UINT8> Bytes(Size);
  for (size_t Index = 0; Index < Size; Index++) {
    Bytes[Index] = static_cast<UINT8>(Index * 7 + Seed + 1);
  }
  return Bytes;
}

TEST(CopyMem, OverlappingRangesMoveWithoutSmearing) {
  struct Case {
    int Shift;  // Destination - Source
  };
  for (Case C : {Case{1}, Case{-1}, Case{0}}) {
    SCOPED_TRACE(C.Shift);
    std::vector<UINT8> Buffer = Pattern(32);
    std::vector<UINT8> Expected = Buffer;
    std::memmove(&Expected[8 + C.Shift], &Expected[8], 10);
    CopyMem(&Buffer[8 + C.Shift], &Buffer[8], 10);
    EXPECT_EQ(Buffer, Expected);
  }
}

// Destination at 1 mod 8 takes seven single bytes to align, leaving 193 bytes:
// three blocks and one byte.
TEST(CopyMem, MisalignedDestinationMatchesPlainCopy) {
  alignas(64) UINT8 Source[200];
  alignas(64) UINT8 Storage[208];
  for (int Index = 0; Index < 200; Index++) {
    Source[Index] = static_cast<UINT8>(0xA0 ^ Index);
  }
  std::memset(Storage, 0xEE, sizeof(Storage));
  CopyMem(Storage + 1, Source, 200);
  EXPECT_EQ(Storage[0], 0xEE);
  EXPECT_EQ(std::memcmp(Storage + 1, Source, 200), 0);
  for (size_t Index = 201; Index < sizeof(Storage); Index++) {
    EXPECT_EQ(Storage[Index], 0xEE) << Index;
  }
}

// The moves a processor without SSE takes, for the length of a scope.
class WithoutSse {
 public:
  WithoutSse() { sim::SetBlockMoveSse(false); }
  ~WithoutSse() { sim::SetBlockMoveSse(true); }
  WithoutSse(const WithoutSse &) = delete;
  WithoutSse &operator=(const WithoutSse &) = delete;
};

// Memory laid out from a page boundary, so that a case fixes the page offsets of
// both ranges (the string move's speed, and so the path CopyMem takes, depends on
// them). Each case sets only the bytes around its two ranges.
class PageArena {
 public:
  static constexpr size_t Size = 64 * 4096;
  PageArena() : Bytes(static_cast<UINT8 *>(std::aligned_alloc(4096, Size))) {}
  ~PageArena() { std::free(Bytes); }
  PageArena(const PageArena &) = delete;
  PageArena &operator=(const PageArena &) = delete;
  UINT8 *At(size_t Offset) { return Bytes + Offset; }

 private:
  UINT8 *Bytes;
};

// What a move means for any overlap: every byte is read before any is written.
void ModelMove(std::vector<UINT8> &Memory, size_t To, size_t From, size_t Count) {
  const std::vector<UINT8> Read(Memory.begin() + From, Memory.begin() + From + Count);
  std::copy(Read.begin(), Read.end(), Memory.begin() + To);
}

// Every size class of both directions (bytes, words, 64-byte blocks after the
// alignment step, string moves whole or in pieces as long as the distance) at
// every alignment of both ends: distances (destination - source) that overlap
// either way by little or much, and ranges apart whose destination lies just
// above, at or just below the source's offset in the page, where forward string
// moves give way to the block loops (and, from BLOCK_MOVE_SSE_DOWN_THRESHOLD with
// SSE, to the SSE loop down). Once with SSE on (the SSE loops, which keep
// to the older moves for overlaps nearer than 16 bytes) and once without (the MM0
// loops, with other switches to the string move).
void MoveEverySizeDistanceAndAlignment(bool Sse) {
  constexpr UINT32 String = BLOCK_MOVE_COPY_STRING_THRESHOLD;
  constexpr UINT32 SseString = BLOCK_MOVE_SSE_STRING_THRESHOLD;
  constexpr UINT32 Piece = BLOCK_MOVE_STRING_PIECE_MINIMUM;
  constexpr int Page = BLOCK_MOVE_STRING_ALIAS_PERIOD;
  constexpr int Window = BLOCK_MOVE_STRING_ALIAS_WINDOW;
  constexpr int SseNear = BLOCK_MOVE_SSE_DISTANCE_MINIMUM;
  std::vector<UINT32> Sizes;
  for (UINT32 Size = 0; Size <= 140; Size++) {
    Sizes.push_back(Size);
  }
  for (UINT32 Size : {199u,          200u,        255u,          256u,
                      257u,          511u,        512u,          515u,
                      578u,          String - 65, String - 1,    String,
                      String + 1,    String + 3,  1000u,         1023u,
                      1024u,         1025u,       SseString - 1, SseString,
                      SseString + 1, 4095u,       4096u,         4097u,
                      4099u,         8191u,       3 * 4096u + 5, BLOCK_MOVE_SSE_DOWN_THRESHOLD + 5,
                      65536u + 3}) {
    Sizes.push_back(Size);
  }
  const int Near[] = {1,
                      3,
                      7,
                      8,
                      9,
                      SseNear - 1,
                      SseNear,
                      SseNear + 1,
                      31,
                      Window - 1,
                      Window,
                      Window + 1,
                      130,
                      Piece - 1,
                      Piece,
                      Piece + 1,
                      1000,
                      SseString - 1,
                      SseString,
                      SseString + 1,
                      Page - 1,
                      Page,
                      Page + 1,
                      Page + Window - 1,
                      Page + Window,
                      4200,
                      2 * Page + 3};
  // Apart for every size: 17 pages, the largest size's 16 and then some.
  const int Far[] = {17 * Page,          17 * Page + 1, 17 * Page + 3, 17 * Page + Window - 1,
                     17 * Page + Window, 17 * Page - 1, 17 * Page - 3};
  std::vector<int> Distances = {0};
  for (int Distance : Near) {
    Distances.push_back(Distance);
    Distances.push_back(-Distance);
  }
  for (int Distance : Far) {
    Distances.push_back(Distance);
    Distances.push_back(-Distance);
  }
  constexpr size_t Guard = 64;
  constexpr size_t Origin = 24 * 4096;
  PageArena Arena;
  std::vector<UINT8> Expected(PageArena::Size);
  for (UINT32 Size : Sizes) {
    for (int Distance : Distances) {
      // The source at every offset modulo 16, so that the SSE moves' alignment
      // step takes every length for each distance.
      for (size_t Offset = 0; Offset < 16; Offset++) {
        const size_t From = Origin + Offset;
        const size_t To = From + Distance;
        ASSERT_LE(std::max(From, To) + Size + Guard, PageArena::Size);
        ASSERT_GE(std::min(From, To), Guard);
        const size_t Seed = Size * 31 + Offset * 7 + static_cast<size_t>(Distance);
        for (size_t Start : {From, To}) {
          for (size_t At = Start - Guard; At < Start + Size + Guard; At++) {
            Expected[At] = static_cast<UINT8>((At * 131 + Seed) ^ (At >> 9));
            *Arena.At(At) = Expected[At];
          }
        }
        ModelMove(Expected, To, From, Size);
        CopyMem(Arena.At(To), Arena.At(From), Size);
        for (size_t Start : {From, To}) {
          ASSERT_EQ(
              std::memcmp(Arena.At(Start - Guard), &Expected[Start - Guard], Size + 2 * Guard), 0)
              << (Sse ? "SSE" : "no SSE") << ": size " << Size << " distance " << Distance
              << " source offset " << Offset;
        }
      }
    }
  }
}

TEST(CopyMem, MovesMatchAByteModelForEveryDistanceAndAlignment) {
  MoveEverySizeDistanceAndAlignment(true);
  if (HasFatalFailure()) {
    return;
  }
  WithoutSse Mmx;
  MoveEverySizeDistanceAndAlignment(false);
}

TEST(FillMem, FillsExactlyTheRangeAtAnyAlignment) {
  const UINT32 Sizes[] = {0,   1,   3,   4,   5,   63,  64,  255,  256,
                          257, 319, 320, 511, 512, 519, 520, 1000, 4097};
  constexpr size_t Guard = 16;
  for (UINT32 Size : Sizes) {
    for (int Offset = 0; Offset < 8; Offset++) {
      std::vector<UINT8> Storage(Guard + 8 + Size + Guard, 0x5A);
      // The buffer's address is Offset modulo 8, whatever the allocator gave.
      UINT8 *Base = Storage.data() + Guard;
      UINT8 *Buffer = Base + ((8 - (reinterpret_cast<uintptr_t>(Base) & 7)) & 7) + Offset;
      ASSERT_EQ(reinterpret_cast<uintptr_t>(Buffer) & 7, static_cast<uintptr_t>(Offset));
      FillMem(Buffer, Size, 0xC3);
      for (size_t Index = 0; Index < Storage.size(); Index++) {
        bool Inside = &Storage[Index] >= Buffer && &Storage[Index] < Buffer + Size;
        ASSERT_EQ(Storage[Index], Inside ? 0xC3 : 0x5A)
            << "size " << Size << " offset " << Offset << " byte " << Index;
      }
    }
  }
}

// The block loops borrow MM0 or XMM0 and must hand it back, MM0 with
// EMMS after it (every x87 tag empty again, as the FPU environment shows); MM7
// holds the PEI services handle and must not be touched at all, and no other
// register may change either: code the agent stopped inside a move finds its
// registers as it left them, whatever the agent then copies. Every path of both
// moves is run, with SSE on and without: the block loops up (short, middling, and
// long where the string move is slow), the string move whole, the loops down (near, and far
// where the string move in pieces would be slower), the string move in pieces, and
// both fills.
TEST(BlockMoves, KeepTheMmxAndSseRegistersAndEmptyTheMmxState) {
  constexpr UINT32 ShortCopy = BLOCK_MOVE_COPY_STRING_THRESHOLD - 1;
  constexpr UINT32 LongCopy = BLOCK_MOVE_SSE_STRING_THRESHOLD * 2;
  constexpr UINT32 ShortFill = 64 * (BLOCK_MOVE_FILL_STRING_THRESHOLD - 1);
  constexpr UINT32 LongFill = 64 * BLOCK_MOVE_FILL_STRING_THRESHOLD * 2;
  constexpr UINT32 Room = 2 * LongCopy + LongFill + 8;
  alignas(4096) static UINT8 Source[Room];
  alignas(4096) static UINT8 Destination[Room];
  using Move = void (*)();
  const Move Moves[] = {
      [] { CopyMem(Destination, Source, ShortCopy); },
      [] { CopyMem(Destination, Source, BLOCK_MOVE_SSE_STRING_THRESHOLD - 1); },
      [] { CopyMem(Destination + 1, Source + 3, LongCopy); },
      [] { CopyMem(Destination + 1, Source, LongCopy); },
      [] { CopyMem(Destination + 5, Destination, LongCopy); },
      [] { CopyMem(Destination + BLOCK_MOVE_SSE_DISTANCE_MINIMUM, Destination, LongCopy); },
      [] { CopyMem(Destination + BLOCK_MOVE_STRING_PIECE_MINIMUM, Destination, LongCopy); },
      [] { CopyMem(Destination + BLOCK_MOVE_SSE_STRING_THRESHOLD, Destination, LongCopy); },
      [] { FillMem(Destination, ShortFill, 0x77); },
      [] { FillMem(Destination + 5, LongFill, 0x11); },
  };
  struct Registers {
    UINT64 Mm[8];
    UINT8 Xmm[8][16];
  };
  Registers Before;
  for (size_t Index = 0; Index < sizeof(Before); Index++) {
    reinterpret_cast<UINT8 *>(&Before)[Index] = static_cast<UINT8>(Index * 37 + 11);
  }
  for (bool Sse : {true, false}) {
    sim::SetBlockMoveSse(Sse);
    for (size_t Index = 0; Index < sizeof(Moves) / sizeof(Moves[0]); Index++) {
      Registers After = {};
      UINT16 FpuEnvironment[14] = {};
      asm volatile(
          "movq 0(%0), %%mm0\n\tmovq 8(%0), %%mm1\n\tmovq 16(%0), %%mm2\n\t"
          "movq 24(%0), %%mm3\n\tmovq 32(%0), %%mm4\n\tmovq 40(%0), %%mm5\n\t"
          "movq 48(%0), %%mm6\n\tmovq 56(%0), %%mm7\n\temms\n\t"
          "movups 64(%0), %%xmm0\n\tmovups 80(%0), %%xmm1\n\tmovups 96(%0), %%xmm2\n\t"
          "movups 112(%0), %%xmm3\n\tmovups 128(%0), %%xmm4\n\tmovups 144(%0), %%xmm5\n\t"
          "movups 160(%0), %%xmm6\n\tmovups 176(%0), %%xmm7"
          :
          : "r"(&Before)
          : "memory");
      Moves[Index]();
      asm volatile("fnstenv %0" : "=m"(FpuEnvironment));
      asm volatile(
          "movq %%mm0, 0(%0)\n\tmovq %%mm1, 8(%0)\n\tmovq %%mm2, 16(%0)\n\t"
          "movq %%mm3, 24(%0)\n\tmovq %%mm4, 32(%0)\n\tmovq %%mm5, 40(%0)\n\t"
          "movq %%mm6, 48(%0)\n\tmovq %%mm7, 56(%0)\n\temms\n\t"
          "movups %%xmm0, 64(%0)\n\tmovups %%xmm1, 80(%0)\n\tmovups %%xmm2, 96(%0)\n\t"
          "movups %%xmm3, 112(%0)\n\tmovups %%xmm4, 128(%0)\n\tmovups %%xmm5, 144(%0)\n\t"
          "movups %%xmm6, 160(%0)\n\tmovups %%xmm7, 176(%0)"
          :
          : "r"(&After)
          : "memory");
      SCOPED_TRACE(testing::Message() << (Sse ? "SSE" : "no SSE") << ", move " << Index);
      for (int Register = 0; Register < 8; Register++) {
        EXPECT_EQ(After.Mm[Register], Before.Mm[Register]) << "MM" << Register;
        EXPECT_EQ(std::memcmp(After.Xmm[Register], Before.Xmm[Register], 16), 0)
            << "XMM" << Register;
      }
      EXPECT_EQ(FpuEnvironment[4], 0xFFFF) << "x87 tag word";
    }
  }
  sim::SetBlockMoveSse(true);
}

}  // namespace
