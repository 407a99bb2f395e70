// CopyMem and FillMem: every size class of the copy (head bytes, 64-byte blocks,
// words, tail), every overlap, and the processor state the block loops must keep.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "platform/BlockMove.h"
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

// Destination at 1 mod 4 takes three single bytes to align, leaving 197 bytes:
// two blocks, 17 words and one byte.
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

// Sizes around each boundary of the algorithm, every alignment of both ends,
// separate and overlapping ranges in both directions, compared with memmove.
TEST(CopyMem, SweepMatchesMemmove) {
  // 511..578 run the MM0 loop for 7 to 9 blocks; String - 65 .. String + 3 straddle
  // the switch to the string move, which then takes every longer move whole.
  constexpr UINT32 String = BLOCK_MOVE_COPY_STRING_THRESHOLD;
  const UINT32 Sizes[] = {0,      1,          2,          3,    4,   5,   7,           8,
                          63,     64,         65,         67,   127, 128, 131,         200,
                          255,    256,        511,        512,  515, 578, String - 65, String - 1,
                          String, String + 1, String + 3, 1000, 4099};
  const int Shifts[] = {-4200, -130, -65, -64, -63, -9, -8, -4, -3,  -1,
                        1,     3,    4,   8,   9,   63, 64, 65, 130, 4200};
  constexpr size_t Room = 4200 + 4099 + 4200 + 16;
  std::vector<UINT8> Actual(Room);
  std::vector<UINT8> Expected(Room);
  const std::vector<UINT8> Initial = Pattern(Room, 3);
  for (UINT32 Size : Sizes) {
    for (int Shift : Shifts) {
      for (int Offset = 0; Offset < 8; Offset++) {
        size_t From = 4200 + Offset;
        size_t To = From + Shift;
        Actual = Initial;
        Expected = Initial;
        std::memmove(&Expected[To], &Expected[From], Size);
        CopyMem(&Actual[To], &Actual[From], Size);
        ASSERT_EQ(Actual, Expected)
            << "size " << Size << " shift " << Shift << " offset " << Offset;
      }
    }
  }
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

// The block loops borrow MM0 and must hand it back; MM7 holds the PEI services
// handle and must not be touched at all. Both the MM0 loops and the string
// instructions are run.
TEST(BlockMoves, KeepMm0AndMm7) {
  const UINT64 Mm0Before = 0x0123456789ABCDEFull;
  const UINT64 Mm7Before = 0xFEEDFACE5EED1234ull;
  constexpr UINT32 ShortCopy = BLOCK_MOVE_COPY_STRING_THRESHOLD - 1;
  constexpr UINT32 LongCopy = BLOCK_MOVE_COPY_STRING_THRESHOLD * 2;
  constexpr UINT32 ShortFill = 64 * (BLOCK_MOVE_FILL_STRING_THRESHOLD - 1);
  constexpr UINT32 LongFill = 64 * BLOCK_MOVE_FILL_STRING_THRESHOLD * 2;
  constexpr UINT32 Room = (LongCopy > LongFill ? LongCopy : LongFill) + 8;
  alignas(8) static UINT8 Source[Room];
  alignas(8) static UINT8 Destination[Room];
  using Move = void (*)();
  const Move Moves[] = {
      [] { CopyMem(Destination, Source, ShortCopy); },
      [] { CopyMem(Destination + 3, Source + 1, LongCopy); },
      [] { FillMem(Destination, ShortFill, 0x77); },
      [] { FillMem(Destination + 5, LongFill, 0x11); },
  };
  for (Move Run : Moves) {
    UINT64 Mm0After = 0;
    UINT64 Mm7After = 0;
    asm volatile("movq %0, %%mm0\n\tmovq %1, %%mm7" : : "m"(Mm0Before), "m"(Mm7Before));
    Run();
    asm volatile("movq %%mm0, %0\n\tmovq %%mm7, %1\n\temms" : "=m"(Mm0After), "=m"(Mm7After));
    EXPECT_EQ(Mm0After, Mm0Before);
    EXPECT_EQ(Mm7After, Mm7Before);
  }
}

}  // namespace
