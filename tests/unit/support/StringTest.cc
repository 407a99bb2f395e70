/*
 * Checks the GUID comparison and the helpers that compare, copy and measure NUL-terminated byte
 * strings. Each test builds its own data, and expected results are exact values, not just signs or
 * truth values. The copy test chains its calls, each starting where the previous one ended.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "support/Ascii.h"
#include "support/Guid.h"

namespace {

TEST(CompareGuid, EqualOnlyWhenAllSixteenBytesAre) {
  const EFI_GUID Base = {
      0x229832D3, 0x7A30, 0x4B36, {0xB8, 0x27, 0xF4, 0x0C, 0xB7, 0xD4, 0x54, 0x36}};
  EFI_GUID Copy = Base;
  EXPECT_EQ(CompareGuid(&Base, &Copy), TRUE);
  // A difference in any single byte, the last one included, is seen.
  for (size_t Byte = 0; Byte < sizeof(EFI_GUID); Byte++) {
    EFI_GUID Other = Base;
    // Flips one bit of one byte in a fresh copy, so each pass differs from Base in that byte
    // alone.
    reinterpret_cast<UINT8 *>(&Other)[Byte] ^= 0x01;
    EXPECT_EQ(CompareGuid(&Base, &Other), FALSE) << Byte;
  }
}

TEST(AsciiCompareN, Table) {
  struct Case {
    const char *First;
    const char *Second;
    UINT32 Length;
    INT32 Result;
  };
  // Result is First's byte minus Second's at the first difference, with the NUL taking part: "ab"
  // against "abc" gives 0 - 0x63. Equal strings stop at their NUL, even with Length 100.
  const Case Cases[] = {
      {"abc", "abd", 2, 0},
      {"abc", "abd", 3, 0x63 - 0x64},
      {"ab", "abc", 5, 0 - 0x63},
      {"abc", "ab", 5, 0x63},
      {"abc", "xyz", 0, 0},
      {"", "", 4, 0},
      {"abc", "abc", 100, 0},
      {"go", "go 1234", 2, 0},           // a command name matches a longer line
      {"Abc", "abc", 3, 0x41 - 0x61},    // case matters
      {"\xFF", "\x01", 1, 0xFF - 0x01},  // bytes are unsigned
  };
  for (const Case &C : Cases) {
    EXPECT_EQ(AsciiCompareN(C.First, C.Second, C.Length), C.Result)
        << C.First << " / " << C.Second << " / " << C.Length;
  }
}

TEST(AsciiCopyPast, PacksStringsOneAfterAnother) {
  CHAR8 Record[16];
  std::memset(Record, '#', sizeof(Record));
  CHAR8 *Next = AsciiCopyPast(Record, "PeiMain");
  EXPECT_EQ(Next, Record + 8);
  Next = AsciiCopyPast(Next, "");
  EXPECT_EQ(Next, Record + 9);
  Next = AsciiCopyPast(Next, "ok");
  EXPECT_EQ(Next, Record + 12);
  // The strings take 8 + 1 + 3 = 12 bytes; the thirteenth compared byte must still be the '#'
  // fill.
  EXPECT_EQ(std::memcmp(Record, "PeiMain\0\0ok\0#", 13), 0);
}

TEST(AsciiLength, CountsUpToTheNul) {
  EXPECT_EQ(AsciiLength(""), 0u);
  EXPECT_EQ(AsciiSize(""), 1u);
  EXPECT_EQ(AsciiLength("PeiMain\0tail"), 7u);
  EXPECT_EQ(AsciiSize("PeiMain"), 8u);
}

}  // namespace
