// go, istep, unroll, dxebreak, the breakpoint commands and the port-80 watch
// commands: what they leave in the context and in the saved processor state.
#include <gtest/gtest.h>

#include <string>

#include "console/commands/ConsoleCommands.h"
#include "tests/unit/console/ConsoleTestBed.h"

namespace {

using console_test::ConsoleBed;

// A comparable copy of a breakpoint slot. SlotView{} is the state of a slot that was never set:
// address, type and length 0, neither valid nor enabled.
struct SlotView {
  uint32_t Address;
  uint32_t Type;
  uint32_t Length;
  bool Valid;
  bool Enabled;
  bool operator==(const SlotView &) const = default;
};

// The flags become bool here, so a comparison depends on zero or nonzero and not on the exact
// value stored.
SlotView Slot(ConsoleBed &Bed, int Index) {
  const BREAKPOINT_SLOT &S = Bed.Context().Breakpoints[Index];
  return {S.Address, S.Type, S.Length, S.Valid != 0, S.Enabled != 0};
}

// Runs each command with access denied and granted. Without access, istep, unroll and dxebreak
// must leave both the exit flag and the state they would change as they were.
TEST(ExecutionCommandTest, ResumingAndSteppingNeedAccessExceptGo) {
  for (bool Access : {false, true}) {
    SCOPED_TRACE(Access);
    ConsoleBed Bed(Access);
    Bed.Command("go");
    EXPECT_EQ(Bed.Context().ConsoleExit, 1);

    // Each command gets its own bed because go has already set ConsoleExit on the first one, which
    // would hide whether istep set it. The newest bed owns the machine, so the older ones run
    // nothing more.
    ConsoleBed Step(Access);
    Step.Command("istep");
    EXPECT_EQ(Step.Context().ConsoleExit, Access ? 1 : 0);
    EXPECT_EQ((Step.Saved().Eflags & EFLAGS_TF) != 0, Access);

    ConsoleBed Hold(Access);
    Hold.Command("unroll");
    EXPECT_EQ(Hold.Context().ConsoleExit, Access ? 1 : 0);
    EXPECT_EQ((Hold.Saved().ExceptionData & EXCEPTION_DATA_HOLD) != 0, Access);

    ConsoleBed Dxe(Access);
    Dxe.Command("dxebreak");
    EXPECT_EQ(Dxe.Context().ConsoleExit, Access ? 1 : 0);
    EXPECT_EQ(Dxe.Context().Port80Watch, Access ? PORT80_WATCH_PHASE : 0u);
    // dxebreak works through slot 3, as an I/O breakpoint (type 2) on port 0x80.
    EXPECT_EQ(Slot(Dxe, 3), (Access ? SlotView{0x80, 2, 0, true, true} : SlotView{}));
  }
  ConsoleBed Bed;
  // unroll given an argument does nothing, which the zero ExceptionData at the end confirms.
  Bed.Command("unroll(1)");
  Bed.Command("dxebreak 5");  // a trailing count is no argument
  EXPECT_EQ(Bed.Context().Port80Watch, PORT80_WATCH_PHASE);
  EXPECT_EQ(Bed.Saved().ExceptionData, 0u);
}

// The steps build on each other: the listing shows what the earlier br lines left, and the
// disable, enable and remove checks start from those slots.
TEST(ExecutionCommandTest, BreakpointsSetFromTheConsoleAreOneByteLong) {
  ConsoleBed Bed;
  Bed.Command("br[1] = 0x12345678 wr en");
  EXPECT_EQ(Slot(Bed, 1), (SlotView{0x12345678, 1, 0, true, true}));
  EXPECT_EQ(Bed.Saved().Dr1, 0x12345678u);
  // 1 << 20 is the write type of slot 1 and 3 << 2 its local and global enable; the length bits
  // stay 0, meaning one byte.
  EXPECT_EQ(Bed.Saved().Dr7, 0x0010000Cu);  // R/W 01 for slot 1, both enables

  Bed.Command("br[1] = 0x12345678 acc dis");
  EXPECT_EQ(Slot(Bed, 1), (SlotView{0x12345678, 3, 0, true, false}));
  Bed.Command("br[100] = 1000 exe en");  // the low byte of the index: slot 0
  EXPECT_EQ(Slot(Bed, 0), (SlotView{0x1000, 0, 0, true, true}));
  Bed.Command("br[104] = 1000 exe en");  // slot 4: nothing
  Bed.Command("br[2] = 80 io en");

  EXPECT_EQ(Bed.Command("br").Line,
            "[0]: 0x00001000 exe valid   enabled \n"
            "[1]: 0x12345678 acc valid   disabled\n"
            "[2]: 0x00000080 io  valid   enabled \n"
            "[3]: 0x00000000 exe invalid disabled\n");
  EXPECT_EQ(Bed.Command("br[2]").Line, "[2]: 0x00000080 io  valid   enabled \n");
  EXPECT_EQ(Bed.Command("br[4]").Line, "");

  // Disabling keeps the address, type and valid flag, so a later enable needs no new address.
  Bed.Command("disable[2]");
  EXPECT_EQ(Slot(Bed, 2), (SlotView{0x80, 2, 0, true, false}));
  EXPECT_EQ(Slot(Bed, 0), (SlotView{0x1000, 0, 0, true, true}));
  Bed.Command("enable[1]");
  EXPECT_TRUE(Slot(Bed, 1).Enabled);
  Bed.Command("remove[2]");
  // A removed slot prints "-" as its type, while one never set prints exe, so the two are not in
  // the same state.
  EXPECT_EQ(Bed.Command("br[2]").Line, "[2]: 0x00000000 - invalid disabled\n");
  Bed.Command("remove[7]");
  Bed.Command("disable[104]");  // the whole index counts here, unlike for br
  EXPECT_TRUE(Slot(Bed, 0).Enabled);

  // Created only after the last command on Bed, since it takes over the machine. Listing a slot
  // still works without access; setting one does not.
  ConsoleBed Locked(false);
  Locked.Command("br[1] = 0x12345678 wr en");
  EXPECT_EQ(Slot(Locked, 1), SlotView{});
  EXPECT_EQ(Locked.Command("br[1]").Line, "[1]: 0x00000000 exe invalid disabled\n");
}

TEST(ExecutionCommandTest, PortEightyWatch) {
  ConsoleBed Bed;
  Bed.Command("p80b(5A) en");
  EXPECT_EQ(Bed.Context().Port80BreakValue, 0x5Au);
  EXPECT_EQ(Bed.Context().Port80Watch, PORT80_WATCH_BREAK);
  EXPECT_EQ(Slot(Bed, 3), (SlotView{0x80, 2, 0, true, true}));

  // The wrong number of arguments: nothing.
  Bed.Command("p80b en");
  Bed.Command("p80s(1) en");
  Bed.Command("p80t en");
  EXPECT_EQ(Bed.Context().Port80Watch, PORT80_WATCH_BREAK);

  Bed.Command("p80t('hexdump(1000) 10') en");
  // The quotes keep the inner parentheses and the space together, so the whole text is one
  // argument.
  EXPECT_STREQ(Bed.Context().Port80Command, "hexdump(1000) 10");
  Bed.Command("p80s en");
  // Arming adds a bit for each kind: p80b, p80t and p80s are now all set together.
  EXPECT_EQ(Bed.Context().Port80Watch,
            PORT80_WATCH_BREAK | PORT80_WATCH_PRINT | PORT80_WATCH_COMMAND);

  // Disarming one kind clears slot 3, which stops the whole watch.
  Bed.Command("p80s dis");
  EXPECT_EQ(Bed.Context().Port80Watch, PORT80_WATCH_BREAK | PORT80_WATCH_COMMAND);
  EXPECT_FALSE(Slot(Bed, 3).Valid);
  // Bits 6 and 7 of DR7 are the local and global enable of slot 3.
  EXPECT_EQ(Bed.Saved().Dr7 & 0xC0, 0u);

  ConsoleBed Locked(false);
  Locked.Command("p80b(5A) en");
  Locked.Command("p80s en");
  EXPECT_EQ(Locked.Context().Port80Watch, 0u);
  EXPECT_EQ(Locked.Context().Port80BreakValue, 0u);
}

}  // namespace
