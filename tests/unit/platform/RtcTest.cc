// The clock's date and time: BCD conversion and the plausibility rules.
#include <gtest/gtest.h>

#include <vector>

#include "platform/chipset/Cmos.h"
#include "sim/SimMachine.h"

namespace {

// Puts BCD bytes into a simulated CMOS, calls the two clock readers and compares their verdict and
// outputs with a table. The readers take no machine argument, so they act on the sim::Machine
// alive at that moment, and each row builds a fresh one. The later tests use the machine's port
// log to check the register order, and pass null outputs.
struct DateCase {
  uint8_t Century, Year, Month, Day;  // BCD, as the clock holds them
  bool Valid;
};

TEST(Rtc, DateValidation) {
  const DateCase Cases[] = {
      {0x20, 0x00, 0x02, 0x29, true},  // 2000 is a leap year (divisible by 400)
      {0x20, 0x96, 0x02, 0x29, true},
      {0x21, 0x00, 0x02, 0x29, false},  // 2100: out of range (and not leap)
      {0x20, 0x15, 0x02, 0x29, false},
      {0x20, 0x15, 0x02, 0x28, true},
      {0x20, 0x15, 0x04, 0x31, false},
      {0x20, 0x15, 0x04, 0x30, true},
      {0x19, 0x97, 0x06, 0x15, false},  // before 1998
      {0x19, 0x98, 0x01, 0x01, true},
      {0x20, 0x99, 0x12, 0x31, true},
      {0x20, 0x15, 0x00, 0x10, false},  // month 0
      {0x20, 0x15, 0x13, 0x10, false},  // month 13
      {0x20, 0x15, 0x01, 0x00, false},  // day 0
      {0x20, 0x15, 0x01, 0x32, false},
      {0x20, 0x1A, 0x01, 0x01, true},  // nibbles unchecked: 0x1A is 20
  };
  for (const DateCase &C : Cases) {
    sim::Machine M;
    M.Cmos[0x32] = C.Century;
    M.Cmos[0x09] = C.Year;
    M.Cmos[0x08] = C.Month;
    M.Cmos[0x07] = C.Day;
    // 0xEE is 238, while two nibbles decode to at most 15 * 10 + 15 = 165, so no register value
    // can be mistaken for an untouched output.
    UINT8 Day = 0xEE, Month = 0xEE, Year = 0xEE, Century = 0xEE;
    EXPECT_EQ(RtcReadDate(&Day, &Month, &Year, &Century), C.Valid)
        << std::hex << (int)C.Century << (int)C.Year << "-" << (int)C.Month << "-" << (int)C.Day;
    if (C.Valid) {
      // Decodes independently of the driver: 0x29 gives 2 * 10 + 9 = 29, and the year 0x1A gives 1
      // * 10 + 10 = 20.
      EXPECT_EQ(Day, (C.Day >> 4) * 10 + (C.Day & 15));
      EXPECT_EQ(Month, (C.Month >> 4) * 10 + (C.Month & 15));
      EXPECT_EQ(Year, (C.Year >> 4) * 10 + (C.Year & 15));
      EXPECT_EQ(Century, (C.Century >> 4) * 10 + (C.Century & 15));
    } else {
      EXPECT_EQ(Day & Month & Year & Century, 0xEE) << "outputs untouched";
    }
  }
}

TEST(Rtc, TimeValidation) {
  struct Case {
    uint8_t Hour, Minute, Second;
    bool Valid;
  } Cases[] = {{0x23, 0x59, 0x59, true},  {0x00, 0x00, 0x00, true},  {0x24, 0x00, 0x00, false},
               {0x12, 0x60, 0x00, false}, {0x12, 0x00, 0x60, false}, {0x09, 0x1F, 0x00, true}};
  for (const Case &C : Cases) {
    sim::Machine M;
    M.Cmos[0x04] = C.Hour;
    M.Cmos[0x02] = C.Minute;
    M.Cmos[0x00] = C.Second;
    UINT8 Second = 0xEE, Minute = 0xEE, Hour = 0xEE;
    EXPECT_EQ(RtcReadTime(&Second, &Minute, &Hour), C.Valid) << std::hex << (int)C.Hour;
    if (C.Valid) {
      EXPECT_EQ(Hour, (C.Hour >> 4) * 10 + (C.Hour & 15));
      // Minute 0x1F decodes to 1 * 10 + 15 = 25, which is below 60, so the last row counts as
      // valid.
      EXPECT_EQ(Minute, (C.Minute >> 4) * 10 + (C.Minute & 15));
      EXPECT_EQ(Second, (C.Second >> 4) * 10 + (C.Second & 15));
    } else {
      EXPECT_EQ(Second & Minute & Hour, 0xEE);
    }
  }
}

TEST(Rtc, ReadsItsRegistersInOrderEachAfterTheUpdateWait) {
  sim::Machine M;
  UINT8 A, B, C, D;
  ASSERT_TRUE(RtcReadDate(&A, &B, &C, &D));
  ASSERT_TRUE(RtcReadTime(&A, &B, &C));
  std::vector<uint32_t> Indexes;
  // Port 0x70 takes the register index. The date costs eight index writes and the time six, with
  // 0x0A selected anew before every value register.
  for (const sim::PortAccess &Access : M.PortWrites(0x70)) {
    Indexes.push_back(Access.Value);
  }
  EXPECT_EQ(Indexes, (std::vector<uint32_t>{0x0A, 0x07, 0x0A, 0x08, 0x0A, 0x09, 0x0A, 0x32, 0x0A,
                                            0x00, 0x0A, 0x02, 0x0A, 0x04}));
}

TEST(Rtc, MissingOutputsAreRefused) {
  sim::Machine M;
  UINT8 A;
  // One null among otherwise good pointers is enough for a refusal; here it is the last output,
  // below the first.
  EXPECT_FALSE(RtcReadDate(&A, &A, &A, nullptr));
  EXPECT_FALSE(RtcReadTime(nullptr, &A, &A));
}

}  // namespace
