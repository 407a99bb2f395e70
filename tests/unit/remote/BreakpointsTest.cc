// Execute breakpoints through the agent's slots: set fills the first free slot and
// arms it in the saved DR7, remove finds only armed ones.
#include <gtest/gtest.h>

#include "tests/unit/remote/RemoteBed.h"
#include "tests/unit/remote/Requests.h"

namespace remote_test {
namespace {

TEST(RemoteBreakpoints, SetFillsFreeSlotsUntilNoneIsLeft) {
  RemoteBed Bed;
  const uint32_t Addresses[] = {0xFFF00010, 0xFFF00020, 0xFFF00030, 0xFFF00040};
  for (uint32_t Slot = 0; Slot < 4; Slot++) {
    EXPECT_EQ(Bed.Ask(SetBreakpoint(0xAB00000000000000ull | Addresses[Slot])).Word(0),
              REMOTE_STATUS_DONE);
    const BREAKPOINT_SLOT &S = Bed.Context().Breakpoints[Slot];
    EXPECT_EQ(S.Address, Addresses[Slot]);
    EXPECT_EQ(S.Valid, 1);
    EXPECT_EQ(S.Enabled, 1);
    EXPECT_EQ(S.Type, BREAKPOINT_TYPE_EXECUTE);
    EXPECT_EQ(S.Length, 0u);
    EXPECT_EQ((&Bed.Saved().Dr0)[Slot], Addresses[Slot]);
  }
  EXPECT_EQ(Bed.Saved().Dr7, 0xFFu) << "all four enabled, type 0 length 0";
  EXPECT_EQ(Bed.Ask(SetBreakpoint(0xFFF00050)).Word(0), REMOTE_STATUS_BREAKPOINT_NOT_SET);
}

TEST(RemoteBreakpoints, RemoveFindsOnlyArmedExecuteBreakpoints) {
  RemoteBed Bed;
  ASSERT_EQ(Bed.Ask(SetBreakpoint(0x1000)).Word(0), REMOTE_STATUS_DONE);
  ASSERT_EQ(Bed.Ask(SetBreakpoint(0x2000)).Word(0), REMOTE_STATUS_DONE);
  // Slot 1 set but disabled (the console's disable command does this).
  Bed.Context().Breakpoints[1].Enabled = 0;
  EXPECT_EQ(Bed.Ask(RemoveBreakpoint(0x2000)).Word(0), REMOTE_STATUS_BREAKPOINT_NOT_FOUND);
  EXPECT_EQ(Bed.Ask(RemoveBreakpoint(0x3000)).Word(0), REMOTE_STATUS_BREAKPOINT_NOT_FOUND);
  EXPECT_EQ(Bed.Ask(RemoveBreakpoint(0x1000)).Word(0), REMOTE_STATUS_DONE);
  EXPECT_EQ(Bed.Context().Breakpoints[0].Valid, 0);
  EXPECT_EQ(Bed.Context().Breakpoints[0].Type, BREAKPOINT_TYPE_CLEARED);
  EXPECT_EQ(Bed.Saved().Dr7 & 0x3, 0u);
  // The freed slot is the first free one again.
  EXPECT_EQ(Bed.Ask(SetBreakpoint(0x4000)).Word(0), REMOTE_STATUS_DONE);
  EXPECT_EQ(Bed.Context().Breakpoints[0].Address, 0x4000u);
}

// Set at one stop, the breakpoint is in the debug registers once the agent returns.
TEST(RemoteBreakpoints, ArmedWhenTheStopEnds) {
  RemoteBed Bed;
  Bed.Record().SystemContext = nullptr;
  Bed.M.SerialSend(Framed(SetBreakpoint(0x00401234)) +
                   Framed(Command(REMOTE_CONTINUE, Data().U32(0))));
  Bed.M.Run([&] { Bed.M.DeliverBreakpoint(0x00300000); });
  EXPECT_EQ(Bed.M.Dr[0], 0x00401234u);
  EXPECT_EQ(Bed.M.Dr[7] & 0x000F0003, 0x3u);
}

}  // namespace
}  // namespace remote_test
