// The breakpoint table and its hardware layer on the saved record of an exception
// being handled.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "SystemContext.h"
#include "agent/core/Breakpoints.h"
#include "agent/core/DebugAgent.h"
#include "console/commands/BreakpointList.h"
#include "tests/helpers/ConsoleFake.h"
#include "tests/unit/agent/AgentFakes.h"

namespace {

using agent_test::Fakes;

// A block with a service call in progress: its record is what the hardware layer
// writes.
class BreakpointsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Fakes() = agent_test::FakeCalls();
    test_support::ConsolePrinted().clear();
    Block = new DEBUG_AGENT_BLOCK();
    Saved = {};
    Saved.Dr7 = 0x400;
    Block->ExceptionRecord.SystemContext = &Saved;
    Table = Block->Context.Breakpoints;
  }
  void TearDown() override { delete Block; }
  DEBUG_AGENT_BLOCK *Block = nullptr;
  EFI_SYSTEM_CONTEXT_IA32 Saved;
  BREAKPOINT_SLOT *Table = nullptr;
};

TEST_F(BreakpointsTest, SetWritesTheAddressAndOnlyItsOwnRwLenField) {
  // The upper half starts as all ones, so a write that strayed into another slot's field would
  // show. Slot 1's field begins at bit 16 + 4 * 1 = 20, and 0xD is length 3 in the upper two bits
  // over write, 1, in the lower two.
  Saved.Dr7 = 0xFFFF0400;
  EXPECT_TRUE(BreakpointSet(Table, 1, 0x1000, BREAKPOINT_TYPE_WRITE, 3));
  EXPECT_EQ(Saved.Dr1, 0x1000u);
  EXPECT_EQ(Saved.Dr7, 0xFFDF0400u) << "0xD in bits 20..23, the rest unchanged";
  EXPECT_EQ(Table[1].Valid, 1);
  EXPECT_EQ(Table[1].Enabled, 0);
  Saved.Dr7 = 0x400;
  // Slot 2's field begins at bit 24. Access is 3, so length 1 gives 0x7 there and length 3 gives
  // 0xF.
  BreakpointSet(Table, 2, 0x2000, BREAKPOINT_TYPE_ACCESS, 1);
  BreakpointSet(Table, 2, 0x2000, BREAKPOINT_TYPE_ACCESS, 3);
  EXPECT_EQ(Saved.Dr7, 0x0F000400u) << "only the second length";
}

TEST_F(BreakpointsTest, SlotFourIsRefusedAndChangesNothing) {
  // There is one slot for each of Dr0 to Dr3, so 4 is the first index out of range. The copy is
  // taken beforehand to compare the whole context, not just the table.
  const DEBUG_AGENT_BLOCK Before = *Block;
  EXPECT_FALSE(BreakpointSet(Table, 4, 0x1000, 0, 0));
  EXPECT_EQ(0, std::memcmp(&Before.Context, &Block->Context, sizeof(Before.Context)));
  EXPECT_EQ(Saved.Dr7, 0x400u);
}

TEST_F(BreakpointsTest, EnableDisableFindAndClear) {
  BreakpointSet(Table, 0, 0x4000, BREAKPOINT_TYPE_EXECUTE, 0);
  UINT8 Slot = 0xEE;
  EXPECT_FALSE(BreakpointFind(Table, 0x4000, 0, 0, &Slot)) << "set but not enabled";
  BreakpointEnable(Table, 0);
  // Each slot has two enable bits, local and global, at bit 2 * slot. Slot 0 therefore owns the
  // mask 3.
  EXPECT_EQ(Saved.Dr7 & 3, 3u);
  EXPECT_TRUE(BreakpointFind(Table, 0x4000, 0, 0, &Slot));
  EXPECT_EQ(Slot, 0);
  EXPECT_FALSE(BreakpointFind(Table, 0x4000, 0, 3, &Slot)) << "another length";
  EXPECT_TRUE(BreakpointFindFree(Table, &Slot));
  EXPECT_EQ(Slot, 1);
  BreakpointDisable(Table, 0);
  EXPECT_EQ(Saved.Dr7 & 3, 0u);
  BreakpointEnable(Table, 0);
  BreakpointClear(Table, 0);
  EXPECT_EQ(Saved.Dr7 & 3, 0u);
  EXPECT_EQ(Table[0].Type, BREAKPOINT_TYPE_CLEARED);
  EXPECT_EQ(Table[0].Address, 0u);
  // Slot 0 gets address 0 here and must still count as taken. None of the four is enabled, so
  // being set is enough to fill the table.
  for (UINT8 Index = 0; Index < 4; Index++) {
    BreakpointSet(Table, Index, 0x100 * Index, 0, 0);
  }
  EXPECT_FALSE(BreakpointFindFree(Table, &Slot)) << "full";
}

TEST_F(BreakpointsTest, DisableAllKeepsTheSlotsAndReapplyArmsThemAgain) {
  BreakpointSet(Table, 1, 0x1111, BREAKPOINT_TYPE_WRITE, 1);
  BreakpointSet(Table, 3, 0x80, BREAKPOINT_TYPE_IO, 0);
  BreakpointEnable(Table, 1);
  BreakpointEnable(Table, 3);
  BreakpointDisableAll(Table);
  EXPECT_EQ(Saved.Dr7 & 0xFF, 0u);
  EXPECT_EQ(Table[1].Valid, 1);
  EXPECT_EQ(Table[1].Address, 0x1111u);
  // A stale address in an unused register, which reapplying has to overwrite from the table.
  Saved.Dr0 = 0xDEAD;
  BreakpointsReapply(Table);
  // Slot 1 owns bits 2 and 3, 0x0C, and slot 3 owns bits 6 and 7, 0xC0.
  EXPECT_EQ(Saved.Dr7 & 0xFF, 0xCCu) << "slots 1 and 3 armed";
  EXPECT_EQ(Saved.Dr0, 0u) << "an empty slot is cleared";
  // Slot 1 is write with length 1, giving 5 in bits 20..23. Slot 3 is I/O with length 0, giving 2
  // in bits 28..31.
  EXPECT_EQ(Saved.Dr7 >> 16, 0x2050u);
  EXPECT_EQ(Table[0].Enabled, 0);
  EXPECT_EQ(Table[3].Enabled, 1);
}

TEST_F(BreakpointsTest, Listing) {
  BreakpointSet(Table, 0, 0x00400123, BREAKPOINT_TYPE_EXECUTE, 0);
  BreakpointEnable(Table, 0);
  BreakpointSet(Table, 2, 0x1000, BREAKPOINT_TYPE_ACCESS, 3);
  BreakpointClear(Table, 2);
  BreakpointListAll(Table);
  EXPECT_EQ(test_support::ConsolePrinted(),
            "[0]: 0x00400123 exe valid   enabled \n"
            "[1]: 0x00000000 exe invalid disabled\n"
            "[2]: 0x00000000 - invalid disabled\n"
            "[3]: 0x00000000 exe invalid disabled\n");
}

TEST_F(BreakpointsTest, OutsideAnExceptionNothingIsWritten) {
  // With no saved context there is no register image to write. Setting a slot is then refused,
  // while enabling and reapplying still report success.
  Block->ExceptionRecord.SystemContext = nullptr;
  EXPECT_FALSE(BreakpointSet(Table, 0, 0x1000, 0, 0));
  EXPECT_TRUE(BreakpointEnable(Table, 0));
  EXPECT_TRUE(BreakpointsReapply(Table));
}

}  // namespace
