// Runs end from any depth and any stack; calls on a foreign stack return.
#include <gtest/gtest.h>

#include <memory>

#include "platform/PortIo.h"
#include "platform/Processor.h"
#include "platform/StackSwitch.h"
#include "sim/SimMachine.h"

namespace {

using sim::Machine;
using sim::RunEnd;

// Checks that Machine::Run stops on each event that ends a run and reports its kind and value,
// even when the body is deep in calls or on another stack. A port write that ends the run does not
// come back to its caller, so frames below it are abandoned, not unwound. The stack tests record
// the address of a local variable and compare it with the buffer to prove where the code ran.
TEST(SimRun, EachWayTheFirmwareEndsARun) {
  struct Case {
    const char *Name;
    void (*Body)();
    RunEnd End;
    uint32_t Value;
  } Cases[] = {
      {"return", [] { PortOut8(0x80, 1); }, RunEnd::Returned, 0},
      {"debug exit", [] { PortOut32(0xF4, 0x10); }, RunEnd::DebugExit, 0x10},
      {"dead loop", [] { CpuDeadLoop(); }, RunEnd::Halted, 0},
      {"reset", [] { PortOut8(0xCF9, 0x06); }, RunEnd::Reset, 0x06},
      {"power-off", [] { PortOut16(0x1804, 0x3C00); }, RunEnd::PowerOff, 7},
  };
  for (const Case &C : Cases) {
    Machine M;
    M.EnableAcpi();
    sim::RunResult Result = M.Run(C.Body);
    EXPECT_EQ(Result.End, C.End) << C.Name;
    // For the power-off the value is the sleep type, bits 10 to 12 of the word written: (0x3C00 >>
    // 10) & 7 = 7.
    EXPECT_EQ(Result.ExitValue, C.Value) << C.Name;
    EXPECT_FALSE(M.Running()) << C.Name;
  }
}

TEST(SimRun, ResetSelectWithoutBit2AndSleepTypesQemuIgnoresDoNotEndTheRun) {
  Machine M;
  M.EnableAcpi();
  sim::RunResult Result = M.Run([] {
    // 0x02 lacks bit 2 (0x04), the one that triggers the reset; the table above uses 0x06, which
    // has both.
    PortOut8(0xCF9, 0x02);
    PortOut16(0x1804, 0x2000 | (5 << 10));  // S5-type 5 is not acted on with s4_val=7
  });
  EXPECT_EQ(Result.End, RunEnd::Returned);
  EXPECT_EQ(M.Pm1Control, 5 << 10) << "sleep-enable never reads back";
}

struct StackProbe {
  uintptr_t Local = 0;
  int Depth = 0;
};

void Recurse(StackProbe *Probe, int Depth) {
  if (Depth < 0) {
    return;  // not reached: the run ends at depth 0
  }
  // Volatile, so the array is really kept and every level takes at least 64 bytes of the stack.
  volatile char Pad[64];
  Pad[0] = (char)Depth;
  if (Depth == 0) {
    Probe->Local = (uintptr_t)&Pad[0];
    PortOut8(0xF4, 0x42);
  }
  Recurse(Probe, Depth - 1);
  // Work left after the call keeps it from becoming a jump, so depths 20 to 0 pile up 21 real
  // frames. The run ends at the bottom, so this line is not reached.
  Probe->Depth += Pad[0];
}

TEST(SimRun, EndsFromDeepInsideAForeignStackAndTheStackCanBeReused) {
  Machine M;
  constexpr size_t StackSize = 64 * 1024;
  auto Stack = std::make_unique<uint8_t[]>(StackSize);
  StackProbe Probe;
  // Each round starts again at the top of the same buffer, over the frames the last round left
  // behind.
  for (int Round = 0; Round < 3; Round++) {
    sim::RunResult Result = M.Run([&] {
      Machine::CallOnStack(
          Stack.get() + StackSize, [](void *Argument) { Recurse((StackProbe *)Argument, 20); },
          &Probe, StackSize);
    });
    EXPECT_EQ(Result.End, RunEnd::DebugExit);
    EXPECT_EQ(Result.ExitValue, 0x42u);
    EXPECT_GE(Probe.Local, (uintptr_t)Stack.get());
    EXPECT_LT(Probe.Local, (uintptr_t)Stack.get() + StackSize);
  }
  // The abandoned frames' red zones are gone: the memory is plain data again.
  std::fill(Stack.get(), Stack.get() + StackSize, 0xA5);
  EXPECT_EQ(Stack[StackSize - 1], 0xA5);
}

TEST(SimRun, CallOnStackReturnsNormallyWithTheStackInTheBuffer) {
  Machine M;
  alignas(16) static uint8_t Stack[16 * 1024];
  struct Result {
    uintptr_t Local;
    int Value;
  } Seen = {0, 0};
  // Takes the end of the buffer, since the stack grows down, and a plain function pointer, so
  // state has to travel through the void pointer.
  Machine::CallOnStack(
      Stack + sizeof(Stack),
      [](void *Argument) {
        Result *Out = (Result *)Argument;
        int Local = 7;
        Out->Local = (uintptr_t)&Local;
        Out->Value = Local * 6;
      },
      &Seen, sizeof(Stack));
  EXPECT_EQ(Seen.Value, 42);
  EXPECT_GT(Seen.Local, (uintptr_t)Stack);
  EXPECT_LT(Seen.Local, (uintptr_t)Stack + sizeof(Stack));
}

// The core's migration: SwitchToStack from temporary memory to a new stack, and
// the run ends there.
void EFIAPI SecondStackEntry(VOID *Context1, VOID *Context2) {
  uintptr_t *Seen = (uintptr_t *)Context1;
  int Local = 0;
  Seen[0] = (uintptr_t)&Local;
  Seen[1] = (uintptr_t)Context2;
  // SwitchToStack leaves no caller to return to, so the run has to end here.
  PortOut8(0xF4, 3);
}

TEST(SimRun, EndsAfterASwitchToAnotherStack) {
  Machine M;
  constexpr size_t Size = 32 * 1024;
  auto Temporary = std::make_unique<uint8_t[]>(Size);
  auto Permanent = std::make_unique<uint8_t[]>(Size);
  uintptr_t Seen[2] = {0, 0};
  struct Context {
    uintptr_t *Seen;
    uint8_t *NewTop;
  } Ctx = {Seen, Permanent.get() + Size - 16};
  sim::RunResult Result = M.Run([&] {
    Machine::CallOnStack(
        Temporary.get() + Size,
        [](void *Argument) {
          Context *C = (Context *)Argument;
          // The frames on the temporary stack are given up at this call; Context is read before
          // the switch.
          SwitchToStack(SecondStackEntry, C->Seen, (VOID *)0x1234, C->NewTop);
        },
        &Ctx, Size);
  });
  EXPECT_EQ(Result.End, RunEnd::DebugExit);
  // An address inside the permanent buffer shows that the entry ran on the new stack and not on
  // the temporary one.
  EXPECT_GT(Seen[0], (uintptr_t)Permanent.get());
  EXPECT_LT(Seen[0], (uintptr_t)Permanent.get() + Size);
  EXPECT_EQ(Seen[1], 0x1234u);
}

}  // namespace
