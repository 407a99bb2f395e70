// Processor events in the simulator: recorded, and entered through the IDT gate
// the way the agent's entry stubs enter its dispatcher, with the saved-context
// record built from the simulated processor and loaded back afterwards.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <vector>

#include "agent/entry/ExceptionStubs.h"
#include "platform/AgentServiceCall.h"
#include "platform/Mmio.h"
#include "platform/PortIo.h"
#include "platform/Processor.h"
#include "sim/SimMachine.h"

namespace {

// Raises breakpoints, service calls, injected faults and debug traps on the simulated processor
// and checks which of them reach ExceptionDispatch through the IDT. The dispatcher copies each
// record into gDispatched and then lets gEdit change the live one, so a test steers it through
// gEdit and reads gDispatched afterwards. Both are globals that outlast a test, so the tests that
// rely on them reset them first, in the fixture or by hand. A Machine must exist before an Idt is
// loaded, and the Idt must be loaded before the event is raised.
struct Dispatched {
  EFI_SYSTEM_CONTEXT_IA32 Record;
  uint32_t Vector;
  uint32_t Dr7Inside;  // DR7 while the dispatcher ran
};
std::vector<Dispatched> gDispatched;
// What the stand-in does with the record; by default it halts on anything but
// INT 3 and INT 0x21.
std::function<void(EFI_SYSTEM_CONTEXT_IA32 &, uint32_t)> gEdit;

}  // namespace

// This test binary's stand-in for the agent's dispatcher.
extern "C" VOID EFIAPI ExceptionDispatch(EFI_SYSTEM_CONTEXT_IA32 *Record, UINT32 Vector) {
  // The copy is taken before gEdit runs, so tests see the record as the entry built it. DR7 is
  // sampled here because its value during dispatch is gone once the exit reloads it.
  gDispatched.push_back({*Record, Vector, sim::Machine::Current().Dr[7]});
  if (gEdit) {
    gEdit(*Record, Vector);
  } else if (Vector != EXCEPTION_VECTOR_BREAKPOINT && Vector != AGENT_SERVICE_VECTOR) {
    // Inside Machine::Run this ends the run as Halted, which is how the tests below notice a
    // vector nobody handled.
    CpuDeadLoop();
  }
}

namespace {

using sim::Machine;

// Load gives the processor the address of Gates, not a copy. The object must therefore outlive the
// events raised through it, and a Point after Load takes effect without loading again.
struct Idt {
  IA32_IDT_GATE Gates[EXCEPTION_STUB_COUNT];

  Idt() {
    for (UINT32 Vector = 0; Vector < EXCEPTION_STUB_COUNT; Vector++) {
      Point(Vector, ExceptionStubAddress((uint32_t)(uintptr_t)ExceptionEntryStubs, Vector));
    }
  }
  void Point(UINT32 Vector, uint32_t Handler) {
    // A gate holds its handler address in two halves: 0x00123456 is stored as 0x3456 in the first
    // field and 0x0012 in the last.
    Gates[Vector] = {(UINT16)Handler, FLAT_CODE_SELECTOR, INTERRUPT_GATE_ATTRIBUTES,
                     (UINT16)(Handler >> 16)};
  }
  void Load() {
    IA32_DESCRIPTOR Descriptor = {sizeof(Gates) - 1, (UINT32)(uintptr_t)Gates};
    AsmWriteIdtr(&Descriptor);
  }
};

// Kept out of line so that the saved EIP can be checked against this function's address. The work
// after the breakpoint leaves code in here to resume at.
__attribute__((noinline)) uint32_t BreakHere() {
  CpuBreakpoint();
  return (uint32_t)(uintptr_t)__builtin_return_address(0);
}

class SimExceptions : public ::testing::Test {
 protected:
  void SetUp() override {
    gDispatched.clear();
    gEdit = nullptr;
  }
  void TearDown() override { gEdit = nullptr; }
  Machine M;
};

TEST_F(SimExceptions, BreakpointWithoutIdtIsOnlyRecorded) {
  CpuBreakpoint();
  ASSERT_EQ(M.Breakpoints.size(), 1u);
  EXPECT_NE(M.Breakpoints[0].Eip, 0u);
  EXPECT_TRUE(gDispatched.empty());
}

TEST_F(SimExceptions, BreakpointEntersTheDispatcherWithTheRecordOfTheProcessor) {
  Idt Table;
  Table.Load();
  // The last value is EFLAGS: 0x302 is TF (0x100), IF (0x200) and the fixed bit 1. The record must
  // show it without TF, as 0x202.
  M.Registers = {0xA0, 0xB0, 0xC0, 0xD0, 0x51, 0xD1, 0xBE, 0x5E, 0x302};  // TF set
  M.Dr[0] = 0x1000;
  M.Dr[6] = 0xFFFF0FF0;
  M.Dr[7] = 0x00010403;  // L0, G0 and the bit the entry keeps
  M.Cr3 = 0x9000;
  BreakHere();
  ASSERT_EQ(gDispatched.size(), 1u);
  const EFI_SYSTEM_CONTEXT_IA32 &R = gDispatched[0].Record;
  EXPECT_EQ(gDispatched[0].Vector, 3u);
  EXPECT_EQ(R.ExceptionData, 0u);
  EXPECT_EQ(R.Cs, 0x10u);
  EXPECT_EQ(R.Ds, 0x18u);
  EXPECT_EQ(R.Ss, 0x18u);
  EXPECT_EQ(R.Eflags, 0x202u) << "TF cleared in the record";
  EXPECT_EQ(R.Eax, 0xA0u);
  EXPECT_EQ(R.Ebp, 0xBEu);
  EXPECT_EQ(R.Esp, 0x5Eu);
  EXPECT_EQ(R.Dr0, 0x1000u);
  EXPECT_EQ(R.Dr6, 0xFFFF0FF0u);
  EXPECT_EQ(R.Dr7, 0x00010403u);
  // Of 0x00010403 only bit 10 (0x400) stays while the dispatcher runs; the enable bits L0 and G0
  // are gone.
  EXPECT_EQ(gDispatched[0].Dr7Inside, 0x400u) << "no breakpoint fires inside the agent";
  EXPECT_EQ(R.Cr3, 0x9000u);
  EXPECT_EQ(R.Idtr[1], (uint32_t)(uintptr_t)Table.Gates);
  // The six-byte IDTR image is stored so that the limit fills the upper half of the first word and
  // the base fills the second.
  EXPECT_EQ(R.Idtr[0] >> 16, sizeof(Table.Gates) - 1);
  EXPECT_EQ(R.Gdtr[1], (uint32_t)(uintptr_t)M.Gdt);
  ASSERT_EQ(M.Breakpoints.size(), 1u);
  EXPECT_EQ(R.Eip, M.Breakpoints[0].Eip);
  // EIP is where the code after the breakpoint resumes: inside BreakHere.
  EXPECT_GT(R.Eip, (uint32_t)(uintptr_t)&BreakHere);
  EXPECT_LT(R.Eip, (uint32_t)(uintptr_t)&BreakHere + 64);
  // Back out: DR7 as saved, DR6 cleared, EFLAGS (RF too) as the dispatcher left it.
  EXPECT_EQ(M.Dr[7], 0x00010403u);
  EXPECT_EQ(M.Dr[6], 0u);
  EXPECT_EQ(M.LastRecord.Eflags, 0x202u);
}

TEST_F(SimExceptions, WhatTheDispatcherChangesTakesEffectOnTheWayOut) {
  Idt Table;
  Table.Load();
  gEdit = [](EFI_SYSTEM_CONTEXT_IA32 &R, uint32_t) {
    R.Eax = 0x1234;
    R.Esi = 0x5678;
    R.Esp = 0xBAD;  // not restored
    R.Eflags |= EFLAGS_TF;
    R.Dr1 = 0x80;
    // Sets L1 and G1, with R/W1 = 10b and LEN1 = 00b: a one-byte I/O breakpoint, matching the port
    // number put in DR1.
    R.Dr7 = 0x0020000C;
  };
  M.Registers.Esp = 0x7000;
  CpuBreakpoint();
  EXPECT_EQ(M.Registers.Eax, 0x1234u);
  EXPECT_EQ(M.Registers.Esi, 0x5678u);
  EXPECT_EQ(M.Registers.Esp, 0x7000u);
  // The entry strips TF from the record but the exit keeps a TF set by the dispatcher, so the
  // dispatcher can ask for a single step.
  EXPECT_EQ(M.Registers.Eflags, EFLAGS_TF | 0x202u);
  EXPECT_EQ(M.Dr[1], 0x80u);
  EXPECT_EQ(M.Dr[7], 0x0020000Cu);
}

TEST_F(SimExceptions, HoldFlagKeepsTheProcessorInTheExit) {
  Idt Table;
  Table.Load();
  gEdit = [](EFI_SYSTEM_CONTEXT_IA32 &R, uint32_t) { R.ExceptionData |= EXCEPTION_DATA_HOLD; };
  sim::RunResult Result = M.Run([] { CpuBreakpoint(); });
  EXPECT_EQ(Result.End, sim::RunEnd::Held);
  // A held run reports the vector it was held on, here 3 for the breakpoint.
  EXPECT_EQ(Result.ExitValue, 3u);
}

TEST_F(SimExceptions, ServiceCallPassesItsStackArgumentsAndGetsEax) {
  Idt Table;
  Table.Load();
  gEdit = [](EFI_SYSTEM_CONTEXT_IA32 &R, uint32_t Vector) {
    // A failed ASSERT leaves only this lambda, so EAX would stay unset and the result check in the
    // test body would still run.
    ASSERT_EQ(Vector, AGENT_SERVICE_VECTOR);
    const uint32_t *Stack = reinterpret_cast<const uint32_t *>(R.Esp);
    // Slot 0 is skipped; slots 1 to 6 hold the function and A1 to A5. With 7, 1 and 5 this gives 7
    // * 1000 + 1 + 5 = 7006, which shows that both ends of the argument list arrive.
    R.Eax = Stack[1] * 1000 + Stack[2] + Stack[6];  // function, A1, A5
  };
  EXPECT_EQ(AgentServiceCall(7, 1, 2, 3, 4, 5), 7006u);
  EXPECT_EQ(gDispatched.size(), 1u);
}

TEST_F(SimExceptions, GateThatIsNotAStubOrIsNotPresentIsNotEntered) {
  Idt Table;
  const uint32_t Stubs = (uint32_t)(uintptr_t)ExceptionEntryStubs;
  Table.Point(3, 0x1000);
  Table.Load();
  CpuBreakpoint();
  // One byte past the address used in the next case: pointing into the stub area is not enough,
  // the gate must hold the exact start of a stub.
  Table.Point(3, Stubs + 27 + 1);
  CpuBreakpoint();
  Table.Point(3, Stubs + 27);
  // The handler address is good this time, but the present bit (0x8000) is clear.
  Table.Gates[3].Attributes = 0x0E00;
  CpuBreakpoint();
  EXPECT_TRUE(gDispatched.empty());
  EXPECT_EQ(M.Breakpoints.size(), 3u);
}

TEST_F(SimExceptions, IdtLimitBelowTheGateHidesIt) {
  Idt Table;
  // The limit is the offset of the last valid byte. 3 * 8 - 1 = 23 covers gates 0 to 2, while gate
  // 3 takes bytes 24 to 31.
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
  EXPECT_EQ(gDispatched[0].Record.ExceptionData, 0x18u);
  EXPECT_EQ(gDispatched[0].Record.Eip, 0x1234u);

  // With limit 0 no gate fits. A breakpoint would merely be recorded in this state, but an
  // exception shuts the machine down and reports its vector as the exit value.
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
  // An event taken by the test's handler counts as dispatched too, although the IDT path was not
  // used.
  EXPECT_TRUE(M.Exceptions[0].Dispatched);
}

TEST_F(SimExceptions, InjectedFaultsComeBeforeTheAccess) {
  Idt Table;
  Table.Load();
  // An empty edit makes the dispatcher return; without it vectors 13 and 14 would end in the dead
  // loop.
  gEdit = [](EFI_SYSTEM_CONTEXT_IA32 &, uint32_t) {};
  // The last two fields are the error code and how often the fault fires: 1 means once, -1 without
  // end. One MSR fault plus a read and a write of the MMIO address make the three events expected
  // below.
  M.Faults.push_back({sim::FaultOn::Msr, 0x1234, EXCEPTION_VECTOR_GENERAL_PROTECTION, 0, 1});
  M.Faults.push_back({sim::FaultOn::Mmio, 0xFED1FF02, EXCEPTION_VECTOR_PAGE_FAULT, 2, -1});
  AsmReadMsr64(0x1234);
  AsmReadMsr64(0x1234);  // counted out: no second fault
  MmioRead16(0xFED1FF02);
  MmioWrite16(0xFED1FF02, 1);
  ASSERT_EQ(gDispatched.size(), 3u);
  EXPECT_EQ(gDispatched[0].Vector, 13u);
  EXPECT_EQ(gDispatched[1].Vector, 14u);
  EXPECT_EQ(gDispatched[1].Record.ExceptionData, 2u);
  EXPECT_EQ(gDispatched[1].Record.Cr2, 0xFED1FF02u);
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
    gEdit = nullptr;
    Idt Table;
    Table.Load();
    if (C.DebugExtensions) {
      // R/W = 10b means an I/O breakpoint only while debug extensions are on, so the last case,
      // without them, must not trap.
      AsmEnableDebugExtensions();
    }
    M.Dr[3] = 0x80;
    M.Dr[7] = PORT80_WATCH_DR7;
    sim::RunResult Result = M.Run([&C] {
      if (C.Width == 1) {
        PortOut8(C.Port, 0x5A);
      } else {
        // The four-byte cases read and the one-byte cases write, so both directions are covered. A
        // read at 0x7E spans 0x7E to 0x81 and so touches 0x80.
        PortIn32(C.Port);
      }
    });
    EXPECT_EQ(Result.End, C.Traps ? sim::RunEnd::Halted : sim::RunEnd::Returned)
        << std::hex << C.Port << " width " << (int)C.Width;
    if (C.Traps) {
      ASSERT_EQ(gDispatched.size(), 1u);
      EXPECT_EQ(gDispatched[0].Vector, 1u);
      // DR6 bit n reports slot n, so slot 3 shows as 0x8.
      EXPECT_EQ(gDispatched[0].Record.Dr6 & 0xF, 0x8u) << "B3";
      EXPECT_EQ(M.PortLog.size(), 1u) << "the trap follows the access";
    } else {
      EXPECT_TRUE(gDispatched.empty());
    }
  }
}

TEST(SimDebugTraps, PortTrapShowsTheImagesInstructionBeforeEip) {
  Machine M;
  gDispatched.clear();
  // The two bytes before EIP, as the dispatcher sees them.
  std::vector<std::pair<uint8_t, uint8_t>> Before;
  gEdit = [&Before](EFI_SYSTEM_CONTEXT_IA32 &R, uint32_t) {
    // The trap comes after the access, so EIP is already past the I/O instruction and its opcode
    // lies just below.
    const uint8_t *Eip = reinterpret_cast<const uint8_t *>(R.Eip);
    Before.emplace_back(Eip[-2], Eip[-1]);
  };
  Idt Table;
  Table.Load();
  AsmEnableDebugExtensions();
  M.Dr[3] = 0x80;
  M.Dr[7] = PORT80_WATCH_DR7;
  M.Registers.Eax = 0x12345678;
  PortOut8(0x80, 0x5A);
  PortOut16(0x80, 0xBEEF);
  PortIn8(0x80);
  // gEdit holds a reference to the local Before and no fixture clears it here, so it must go
  // before an ASSERT can leave the function.
  gEdit = nullptr;
  ASSERT_EQ(gDispatched.size(), 3u);
  EXPECT_EQ(Before[0].second, 0xEE) << "OUT DX, AL";
  EXPECT_NE(Before[0].first, 0x66);
  // OUT DX, AL loads only AL, so 0x5A replaces the low byte of 0x12345678 and the rest stays.
  EXPECT_EQ(gDispatched[0].Record.Eax, 0x1234565Au);
  EXPECT_EQ(gDispatched[0].Record.Edx & 0xFFFF, 0x80u);
  // The 0x66 prefix narrows the access to 16 bits; the byte form before it must not carry one.
  EXPECT_EQ(Before[1].first, 0x66) << "OUT DX, AX";
  EXPECT_EQ(Before[1].second, 0xEF);
  EXPECT_EQ(gDispatched[1].Record.Eax & 0xFFFF, 0xBEEFu);
  EXPECT_EQ(Before[2].second, 0xEC) << "IN AL, DX";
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
  // Byte 2 lies inside the four watched bytes, so a narrower write at another address than DR0
  // still hits.
  MmioWrite8(Address + 2, 1);
  EXPECT_EQ(Vectors, std::vector<uint32_t>{1});
  M.Dr[7] = 1u | (3u << 16) | (3u << 18);  // read or write
  MmioRead16(Address);
  EXPECT_EQ(Vectors.size(), 2u);
}

}  // namespace
