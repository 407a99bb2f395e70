// SetJump/LongJump and SwitchToStack: the image's own instructions, run here.
#include <gtest/gtest.h>

#include <memory>

#include "platform/JumpBuffer.h"
#include "platform/PortIo.h"
#include "platform/StackSwitch.h"
#include "sim/SimMachine.h"

extern "C" UINT32 FixtureSetJump(JUMP_BUFFER *Buffer, UINT32 Seen[6], void (*Then)(JUMP_BUFFER *));
extern "C" void EFIAPI FixtureStackEntry(VOID *Context1, VOID *Context2);

extern "C" void FixtureStackEntryDone() { PortOut8(0xF4, 1); }

namespace {

UINT32 gLongJumpValue;

void JumpBack(JUMP_BUFFER *Buffer) {
  // The callee-saved registers hold other values when LongJump runs; the second
  // return must see what SetJump saw.
  __asm__ __volatile__("movl $0x5EED, %%ebx; movl $0x5EED, %%esi; movl $0x5EED, %%edi"
                       :
                       :
                       : "ebx", "esi", "edi");
  LongJump(Buffer, gLongJumpValue);
}

TEST(JumpBuffer, SavesRegistersInOrderAndResumesAsASecondReturn) {
  struct Case {
    UINT32 Value;
    UINT32 Returned;
  } Cases[] = {{0, 1}, {1, 1}, {7, 7}, {0xFFFFFFFF, 0xFFFFFFFF}};
  for (const Case &C : Cases) {
    JUMP_BUFFER Buffer = {};
    UINT32 Seen[6] = {};
    gLongJumpValue = C.Value;
    EXPECT_EQ(FixtureSetJump(&Buffer, Seen, JumpBack), C.Returned) << "LongJump " << C.Value;
    EXPECT_EQ(Buffer.Ebx, 0x11111111u);
    EXPECT_EQ(Buffer.Esi, 0x22222222u);
    EXPECT_EQ(Buffer.Edi, 0x33333333u);
    EXPECT_EQ(Buffer.Ebp, 0x44444444u);
    // Seen holds the second return: the stack pointer and resume address are the
    // ones saved, and the callee-saved registers are back.
    EXPECT_EQ(Buffer.Esp, Seen[0]) << "ESP as it is after SetJump returns";
    EXPECT_EQ(Buffer.Eip, Seen[1]) << "EIP is SetJump's return address";
    EXPECT_EQ(Seen[2], 0x11111111u);
    EXPECT_EQ(Seen[3], 0x22222222u);
    EXPECT_EQ(Seen[4], 0x33333333u);
    EXPECT_EQ(Seen[5], 0x44444444u);
  }
}

TEST(JumpBuffer, DirectReturnIsZeroAndLongJumpUnwindsNestedFrames) {
  JUMP_BUFFER Buffer;
  volatile int Passes = 0;
  UINT32 Result = SetJump(&Buffer);
  Passes = Passes + 1;
  if (Result == 0) {
    EXPECT_EQ(Passes, 1);
    [&Buffer] { [&Buffer] { LongJump(&Buffer, 0); }(); }();
  }
  EXPECT_EQ(Result, 1u);
  EXPECT_EQ(Passes, 2);
}

TEST(StackSwitch, EntryRunsOnTheNewStackWithBothContextsAndAZeroReturnAddress) {
  sim::Machine M;
  constexpr size_t Size = 16 * 1024;
  auto Stack = std::make_unique<uint8_t[]>(Size);
  // Deliberately not 16-byte aligned: the stack pointer is taken as given.
  uint8_t *NewStack = Stack.get() + Size - 20;
  UINT32 Seen[5] = {};
  struct Args {
    UINT32 *Seen;
    uint8_t *NewStack;
  } A = {Seen, NewStack};
  sim::RunResult Result =
      M.Run([&A] { SwitchToStack(FixtureStackEntry, A.Seen, (VOID *)0xC0FFEE, A.NewStack); });
  EXPECT_EQ(Result.End, sim::RunEnd::DebugExit);
  EXPECT_EQ(Seen[0], (UINT32)(uintptr_t)NewStack - 12) << "three words pushed below NewStack";
  EXPECT_EQ(Seen[1], 0u) << "zero return address";
  EXPECT_EQ(Seen[2], (UINT32)(uintptr_t)Seen) << "Context1 first";
  EXPECT_EQ(Seen[3], 0xC0FFEEu) << "then Context2";
  EXPECT_EQ(Seen[4], 0u) << "no frame chain into the old stack";
}

}  // namespace
