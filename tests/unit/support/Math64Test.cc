/*
 * Checks the 64-bit shift, multiply, divide and byte-swap helpers against written-out results and,
 * for one division test, against the compiler's own 64-bit operators. The shift and
 * native-division tests walk tables and print the failing operands; the others call the helpers
 * directly. No state passes between tests, so a row can be added without touching the rest.
 */
#include <gtest/gtest.h>

#include "support/Math64.h"

namespace {

TEST(Shift64, CountIsTakenModulo64) {
  struct Case {
    UINT64 Value;
    UINT32 Count;
    UINT64 Left;
    UINT64 Right;
  };
  // The expected values are literals because a native shift of a 64-bit value by 64 or more is
  // undefined in C++. Counts wrap instead: 64 + 63 = 127 acts as 63.
  const Case Cases[] = {
      {1, 63, 0x8000000000000000ull, 0},
      {1, 64, 1, 1},
      {0x8000000000000000ull, 63, 0, 1},
      {0x8000000000000000ull, 64 + 63, 0, 1},
      {0x00000000FFFFFFFFull, 32, 0xFFFFFFFF00000000ull, 0},
      {0xFFFFFFFF00000000ull, 32, 0, 0x00000000FFFFFFFFull},
      {0x0123456789ABCDEFull, 4, 0x123456789ABCDEF0ull, 0x00123456789ABCDEull},
      {0x0123456789ABCDEFull, 36, 0x9ABCDEF000000000ull, 0x0000000000123456ull},
      {0x0123456789ABCDEFull, 0, 0x0123456789ABCDEFull, 0x0123456789ABCDEFull},
  };
  for (const Case &C : Cases) {
    EXPECT_EQ(ShiftLeft64(C.Value, C.Count), C.Left)
        << std::hex << C.Value << " << " << std::dec << C.Count;
    EXPECT_EQ(ShiftRight64(C.Value, C.Count), C.Right)
        << std::hex << C.Value << " >> " << std::dec << C.Count;
  }
}

// The first two products overflow: 0xFFFFFFFFFFFFFFFF * 2 is 0x1FFFFFFFFFFFFFFFE, and dropping bit
// 64 leaves 0xFFFFFFFFFFFFFFFE.
TEST(Multiply64x32, KeepsTheLow64Bits) {
  EXPECT_EQ(Multiply64x32(0x00000001FFFFFFFFull, 0xFFFFFFFF),
            0x00000001FFFFFFFFull * 0xFFFFFFFFull);
  EXPECT_EQ(Multiply64x32(0xFFFFFFFFFFFFFFFFull, 2), 0xFFFFFFFFFFFFFFFEull);
  EXPECT_EQ(Multiply64x32(123456789, 0), 0u);
}

TEST(Divide64x32, QuotientAndRemainder) {
  UINT32 Remainder = 0;
  // 0x500000003 is 21474836483, so dividing by 10 gives 2147483648 (0x80000000) and leaves 3. The
  // remainder pointer may be null when only the quotient is wanted.
  EXPECT_EQ(Divide64x32(0x0000000500000003ull, 10, &Remainder), 0x0000000080000000ull);
  EXPECT_EQ(Remainder, 3u);
  EXPECT_EQ(Divide64x32(0x0000000500000003ull, 10, nullptr), 0x0000000080000000ull);
}

// Divisors and dividends that stress the carry out of the long division (a divisor
// with its top bit set) and the first step (a high half above the divisor).
TEST(Divide64x32, MatchesNativeDivision) {
  const UINT64 Dividends[] = {0,
                              1,
                              9,
                              0xFFFFFFFFull,
                              0x100000000ull,
                              0x0000000500000003ull,
                              0x7FFFFFFFFFFFFFFFull,
                              0xFFFFFFFFFFFFFFFFull,
                              0x123456789ABCDEF0ull,
                              0xFFFFFFFF00000000ull,
                              0x8000000000000001ull};
  // Keep zero out of this list: the expected values come from native / and %, which are undefined
  // for it.
  const UINT32 Divisors[] = {1,          2,          3,          10,         16,        0x1000000,
                             0x7FFFFFFF, 0x80000000, 0x80000001, 0xFFFFFFFE, 0xFFFFFFFF};
  for (UINT64 Dividend : Dividends) {
    for (UINT32 Divisor : Divisors) {
      // Seeded with a marker so that a call that never stores the remainder shows up as a
      // mismatch.
      UINT32 Remainder = 0xDEADBEEF;
      EXPECT_EQ(Divide64x32(Dividend, Divisor, &Remainder), Dividend / Divisor)
          << std::hex << Dividend << " / " << Divisor;
      EXPECT_EQ(Remainder, Dividend % Divisor) << std::hex << Dividend << " % " << Divisor;
    }
  }
}

TEST(ByteSwap16, ExchangesTheBytes) {
  EXPECT_EQ(ByteSwap16(0x1234), 0x3412);
  EXPECT_EQ(ByteSwap16(0x00FF), 0xFF00);
}

}  // namespace
