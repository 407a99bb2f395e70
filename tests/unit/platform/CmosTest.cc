// CMOS access: port pairs, the update wait before every index write, and the
// checksum over 0x40..0xFF that covered writes keep up to date.
#include <gtest/gtest.h>

#include <vector>

#include "platform/chipset/Cmos.h"
#include "sim/SimMachine.h"

namespace {

using sim::PortAccess;
using Log = std::vector<PortAccess>;

// One round of the update wait that finds the clock idle.
const Log kIdle = {{0x70, 1, true, 0x0A}, {0x71, 1, false, 0x26}};

Log Then(Log First, const Log &Second) {
  First.insert(First.end(), Second.begin(), Second.end());
  return First;
}

// The CMOS code serves chipsets with both banks, and the checksum covers bytes of
// the upper one; q35 has no upper bank (UpperBankIsLostOnQ35), so the tests of
// both banks turn one on.
struct TwoBankMachine : sim::Machine {
  TwoBankMachine() { CmosUpperBankPresent = true; }
};

TEST(Cmos, EachBankHasItsPortPairAndTheRegisterGoesOutUnchanged) {
  TwoBankMachine M;
  M.Cmos[0x85] = 0x5A;
  M.Cmos[0x3D] = 0xA5;
  EXPECT_EQ(CmosRead(0x85), 0x5A);
  EXPECT_EQ(M.PortLog, Then(kIdle, {{0x72, 1, true, 0x85}, {0x73, 1, false, 0x5A}}));
  M.PortLog.clear();
  EXPECT_EQ(CmosRead(0x3D), 0xA5);
  EXPECT_EQ(M.PortLog, Then(kIdle, {{0x70, 1, true, 0x3D}, {0x71, 1, false, 0xA5}}));
}

// What is stored above 0x7F on q35 (the host's commands for the next start-up at
// 0xAC among it) is gone at once: the bank reads 0xFF, and the checksum is taken
// over those 0xFF bytes.
TEST(Cmos, UpperBankIsLostOnQ35) {
  sim::Machine M;
  EXPECT_EQ(CmosWrite(0xAC, 0x42), 0x42);
  EXPECT_EQ(CmosRead(0xAC), 0xFF);
  EXPECT_EQ(M.Cmos[0xAC], 0);
  EXPECT_EQ(M.Cmos[0x58] << 8 | M.Cmos[0x59], CmosChecksum());
}

TEST(Cmos, WaitsWhileTheClockUpdates) {
  sim::Machine M;
  M.UpdateInProgressReads = 3;
  CmosRead(0x10);
  EXPECT_EQ(M.PortWrites(0x70).size(), 5u) << "four polls of register A, then the index";
  EXPECT_EQ(M.PortWrites(0x70).back().Value, 0x10u);
}

TEST(Cmos, StuckUpdateFlagEndsTheWaitInsteadOfHanging) {
  sim::Machine M;
  M.UpdateInProgressReads = -1;
  M.Cmos[0x10] = 0x77;
  EXPECT_EQ(CmosRead(0x10), 0x77);
  EXPECT_EQ(M.PortWrites(0x70).size(), RTC_UPDATE_WAIT_ROUNDS + 1);
}

TEST(Cmos, ChecksumValues) {
  struct Case {
    uint8_t Register;
    uint8_t Value;
    uint16_t Sum;
  } Cases[] = {
      {0x40, 0x00, 0x0000},
      {0xFF, 0x01, 0x3F81},
      {0x40, 0x01, 0x11ED},
  };
  for (const Case &C : Cases) {
    TwoBankMachine M;
    // Whatever the checksum bytes hold, they count as zero.
    M.Cmos[0x58] = 0xAA;
    M.Cmos[0x59] = 0x55;
    CmosWrite(C.Register, C.Value);
    EXPECT_EQ(M.Cmos[0x58] << 8 | M.Cmos[0x59], C.Sum) << std::hex << (int)C.Register;
    EXPECT_EQ(CmosChecksum(), C.Sum);
  }
}

TEST(Cmos, OnlyWritesToCoveredBytesRecomputeTheChecksum) {
  struct Case {
    uint8_t Register;
    bool Recomputes;
  } Cases[] = {{0x3D, false}, {0x3F, false}, {0x40, true}, {0x57, true}, {0x58, false},
               {0x59, false}, {0x5A, true},  {0x80, true}, {0xAC, true}, {0xFF, true}};
  for (const Case &C : Cases) {
    TwoBankMachine M;
    EXPECT_EQ(CmosWrite(C.Register, 0x42), 0x42);
    EXPECT_EQ(M.Cmos[C.Register], 0x42);
    bool ChecksumWritten = false;
    for (const PortAccess &Access : M.PortWrites(0x70)) {
      ChecksumWritten |= Access.Value == 0x58 && C.Register != 0x58;
    }
    EXPECT_EQ(ChecksumWritten, C.Recomputes) << std::hex << (int)C.Register;
    if (!C.Recomputes) {
      // Just the byte: one update wait, its index and its data.
      EXPECT_EQ(M.PortLog.size(), 4u) << std::hex << (int)C.Register;
    }
  }
}

TEST(Cmos, ChecksumOfACoveredWriteEndsWithHighThenLowByte) {
  TwoBankMachine M;
  CmosWrite(0xFF, 0x01);
  std::vector<uint32_t> Indexes;
  for (const PortAccess &Access : M.PortWrites(0x70)) {
    if (Access.Value != 0x0A) {
      Indexes.push_back(Access.Value);
    }
  }
  ASSERT_GE(Indexes.size(), 2u);
  EXPECT_EQ(Indexes[Indexes.size() - 2], 0x58u);
  EXPECT_EQ(Indexes.back(), 0x59u);
  EXPECT_EQ(M.PortWrites(0x71).back().Value, 0x81u);
}

}  // namespace
