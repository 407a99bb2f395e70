// INT 3 and other exceptions: recorded, and entered through the IDT gate the way
// the interim agent's entry stubs would enter its dispatcher.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "agent/InterimAgent.h"
#include "platform/Mmio.h"
#include "platform/PortIo.h"
#include "platform/Processor.h"
#include "sim/SimMachine.h"

namespace {

std::vector<INTERIM_EXCEPTION_FRAME> gDispatched;

}  // namespace

// This test binary's stand-in for the agent's dispatcher.
extern "C" VOID EFIAPI InterimExceptionDispatch(INTERIM_EXCEPTION_FRAME *Frame) {
  gDispatched.push_back(*Frame);
  if (Frame->Vector != EXCEPTION_VECTOR_BREAKPOINT) {
    CpuDeadLoop();
  }
}

namespace {

using sim::Machine;

struct Idt {
  IA32_IDT_GATE Gates[INTERIM_IDT_VECTORS];

  Idt() {
    for (UINT32 Vector = 0; Vector < INTERIM_IDT_VECTORS; Vector++) {
      Point(Vector, (uint32_t)(uintptr_t)InterimExceptionStubs + INTERIM_STUB_SIZE * Vector);
    }
  }
  void Point(UINT32 Vector, uint32_t Handler) {
    Gates[Vector] = {(UINT16)Handler, INTERIM_CODE_SELECTOR, INTERIM_GATE_ATTRIBUTES,
                     (UINT16)(Handler >> 16)};
  }
  void Load() {
    IA32_DESCRIPTOR Descriptor = {sizeof(Gates) - 1, (UINT32)(uintptr_t)Gates};
    AsmWriteIdtr(&Descriptor);
  }
};

__attribute__((noinline)) uint32_t BreakHere() {
  CpuBreakpoint();
  return (uint32_t)(uintptr_t)__builtin_return_address(0);
}

class SimExceptions : public ::testing::Test {
 protected:
  void SetUp() override { gDispatched.clear(); }
  Machine M;
};

TEST_F(SimExceptions, BreakpointWithoutIdtIsOnlyRecorded) {
  CpuBreakpoint();
  ASSERT_EQ(M.Breakpoints.size(), 1u);
  EXPECT_NE(M.Breakpoints[0].Eip, 0u);
  EXPECT_TRUE(gDispatched.empty());
}

TEST_F(SimExceptions, BreakpointEntersTheStubDispatcherWithTheStubsFrame) {
  Idt Table;
  Table.Load();
  BreakHere();
  ASSERT_EQ(gDispatched.size(), 1u);
  const INTERIM_EXCEPTION_FRAME &Frame = gDispatched[0];
  EXPECT_EQ(Frame.Vector, 3u);
  EXPECT_EQ(Frame.ErrorCode, 0u);
  EXPECT_EQ(Frame.Cs, 0x10u);
  EXPECT_EQ(Frame.Eflags, 0x202u);
  ASSERT_EQ(M.Breakpoints.size(), 1u);
  EXPECT_EQ(Frame.Eip, M.Breakpoints[0].Eip);
  // EIP is where the code after the breakpoint resumes: inside BreakHere.
  EXPECT_GT(Frame.Eip, (uint32_t)(uintptr_t)&BreakHere);
  EXPECT_LT(Frame.Eip, (uint32_t)(uintptr_t)&BreakHere + 64);
}

TEST_F(SimExceptions, GateThatIsNotAStubOrIsNotPresentIsNotEntered) {
  Idt Table;
  Table.Point(3, 0x1000);
  Table.Load();
  CpuBreakpoint();
  Table.Point(3, (uint32_t)(uintptr_t)InterimExceptionStubs + 27 + 1);
  CpuBreakpoint();
  Table.Point(3, (uint32_t)(uintptr_t)InterimExceptionStubs + 27);
  Table.Gates[3].Attributes = 0x0E00;
  CpuBreakpoint();
  EXPECT_TRUE(gDispatched.empty());
  EXPECT_EQ(M.Breakpoints.size(), 3u);
}

TEST_F(SimExceptions, IdtLimitBelowTheGateHidesIt) {
  Idt Table;
  IA32_DESCRIPTOR Descriptor = {3 * 8 - 1, (UINT32)(uintptr_t)Table.Gates};
  AsmWriteIdtr(&Descriptor);
  CpuBreakpoint();
  EXPECT_TRUE(gDispatched.empty());
}

TEST_F(SimExceptions, OtherVectorsGoThroughTheirOwnStubOrShutTheMachineDown) {
  Idt Table;
  Table.Load();
  sim::RunResult Result = M.Run([this] { M.RaiseException(13, 0x18, 0x1234); });
  EXPECT_EQ(Result.End, sim::RunEnd::Halted);
  ASSERT_EQ(gDispatched.size(), 1u);
  EXPECT_EQ(gDispatched[0].Vector, 13u);
  EXPECT_EQ(gDispatched[0].ErrorCode, 0x18u);
  EXPECT_EQ(gDispatched[0].Eip, 0x1234u);

  IA32_DESCRIPTOR None = {0, 0};
  AsmWriteIdtr(&None);
  Result = M.Run([this] { M.RaiseException(6, 0, 0x2000); });
  EXPECT_EQ(Result.End, sim::RunEnd::TripleFault);
  EXPECT_EQ(Result.ExitValue, 6u);
}

TEST_F(SimExceptions, TestHandlerTakesPrecedenceOverTheIdt) {
  Idt Table;
  Table.Load();
  std::vector<uint32_t> Vectors;
  M.ExceptionHandler = [&](uint32_t Vector, uint32_t, uint32_t) { Vectors.push_back(Vector); };
  CpuBreakpoint();
  EXPECT_EQ(Vectors, std::vector<uint32_t>{3});
  EXPECT_TRUE(gDispatched.empty());
  ASSERT_EQ(M.Exceptions.size(), 1u);
  EXPECT_TRUE(M.Exceptions[0].Dispatched);
}

// Slot 3 as an I/O breakpoint on port 0x80, one byte (DR7: L3, R/W 10b, LEN 00b).
constexpr uint32_t PORT80_WATCH_DR7 = (1u << 6) | (2u << 28);

TEST(SimDebugTraps, IoBreakpointTrapsAfterTheAccessOnlyWithDebugExtensions) {
  struct Case {
    bool DebugExtensions;
    uint16_t Port;
    uint8_t Width;
    bool Traps;
  } Cases[] = {
      {true, 0x80, 1, true},  {true, 0x80, 4, true},  {true, 0x7E, 4, true},  // overlaps 0x80
      {true, 0x81, 1, false}, {true, 0x7F, 1, false}, {false, 0x80, 1, false},
  };
  for (const Case &C : Cases) {
    Machine M;
    gDispatched.clear();
    Idt Table;
    Table.Load();
    if (C.DebugExtensions) {
      AsmEnableDebugExtensions();
    }
    M.Dr[3] = 0x80;
    M.Dr[7] = PORT80_WATCH_DR7;
    sim::RunResult Result = M.Run([&C] {
      if (C.Width == 1) {
        PortOut8(C.Port, 0x5A);
      } else {
        PortIn32(C.Port);
      }
    });
    EXPECT_EQ(Result.End, C.Traps ? sim::RunEnd::Halted : sim::RunEnd::Returned)
        << std::hex << C.Port << " width " << (int)C.Width;
    if (C.Traps) {
      ASSERT_EQ(gDispatched.size(), 1u);
      EXPECT_EQ(gDispatched[0].Vector, 1u);
      EXPECT_EQ(M.Dr[6] & 0xF, 0x8u) << "B3";
      EXPECT_EQ(M.PortLog.size(), 1u) << "the trap follows the access";
    } else {
      EXPECT_TRUE(gDispatched.empty());
    }
  }
}

TEST(SimDebugTraps, DataBreakpointsOnMmioWritesAndReads) {
  Machine M;
  alignas(4) static uint32_t Word = 0;
  uint32_t Address = (uint32_t)(uintptr_t)&Word;
  std::vector<uint32_t> Vectors;
  M.ExceptionHandler = [&](uint32_t Vector, uint32_t, uint32_t) { Vectors.push_back(Vector); };
  M.Dr[0] = Address;
  M.Dr[7] = 1u | (1u << 16) | (3u << 18);  // L0, write-only, 4 bytes
  MmioRead32(Address);
  EXPECT_TRUE(Vectors.empty());
  MmioWrite8(Address + 2, 1);
  EXPECT_EQ(Vectors, std::vector<uint32_t>{1});
  M.Dr[7] = 1u | (3u << 16) | (3u << 18);  // read or write
  MmioRead16(Address);
  EXPECT_EQ(Vectors.size(), 2u);
}

}  // namespace
