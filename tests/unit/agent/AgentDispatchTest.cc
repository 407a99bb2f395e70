// The dispatcher behind the entry stubs: service calls, exceptions into the
// console, nested faults and their recovery, and the port-80 watch.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "StatusCodeTypes.h"
#include "agent/DebugAgent.h"
#include "agent/ExceptionControl.h"
#include "agent/ExceptionDispatch.h"
#include "platform/AgentService.h"
#include "platform/JumpBuffer.h"
#include "platform/PortIo.h"
#include "platform/Processor.h"
#include "tests/unit/agent/AgentBed.h"

namespace {

using agent_test::AgentBed;
using agent_test::Fakes;

TEST(AgentDispatch, BreakpointEntersTheConsoleWithTheRecordAndResumes) {
  AgentBed Bed;
  Bed.Start([&](DEBUG_AGENT_CONTEXT *Context) {
    EXCEPTION_RECORD *Record = &DebugAgentBlockOf(Context)->ExceptionRecord;
    uint32_t SeenEip = 0;
    Fakes().WhileStopped = [&](DEBUG_AGENT_CONTEXT *) {
      SeenEip = static_cast<EFI_SYSTEM_CONTEXT_IA32 *>(Record->SystemContext)->Eip;
      SetSingleStep(Record);  // istep
    };
    CpuBreakpoint();
    EXPECT_EQ(Fakes().ConsoleVectors, std::vector<uint32_t>{3});
    EXPECT_EQ(SeenEip, Bed.M.Breakpoints.back().Eip);
    EXPECT_EQ(Record->SystemContext, nullptr) << "nothing in progress afterwards";
    EXPECT_EQ(Bed.M.LastRecord.Eflags & (EFLAGS_TF | EFLAGS_RF), EFLAGS_TF | EFLAGS_RF);
  });
}

TEST(AgentDispatch, AttachedHostIsNotifiedBeforeTheConsole) {
  AgentBed Bed;
  Bed.Start([&](DEBUG_AGENT_CONTEXT *Context) {
    Context->RemoteState.HostAttached = 1;
    Bed.M.RaiseException(13, 0x10, 0x1000);
    EXPECT_EQ(Fakes().Notified, std::vector<uint32_t>{13});
    EXPECT_EQ(Fakes().ConsoleVectors, std::vector<uint32_t>{13});
    EXPECT_EQ(Bed.M.LastRecord.ExceptionData, 0x10u);
  });
}

TEST(AgentDispatch, HoldFlagKeepsTheProcessorInTheExit) {
  AgentBed Bed;
  const sim::RunResult Result = Bed.StartInRun([](DEBUG_AGENT_CONTEXT *Context) {
    Fakes().WhileStopped = [](DEBUG_AGENT_CONTEXT *Stopped) {
      SetHoldFlag(&DebugAgentBlockOf(Stopped)->ExceptionRecord);  // unroll
    };
    CpuBreakpoint();
    (void)Context;
  });
  EXPECT_EQ(Result.End, sim::RunEnd::Held);
}

TEST(AgentDispatch, NestedFaultReturnsToTheConsolesRecoveryPoint) {
  AgentBed Bed;
  Bed.M.Faults.push_back({sim::FaultOn::Msr, 0x4242, EXCEPTION_VECTOR_GENERAL_PROTECTION, 0, 1});
  Bed.Start([&](DEBUG_AGENT_CONTEXT *Context) {
    DEBUG_AGENT_BLOCK *Block = DebugAgentBlockOf(Context);
    std::vector<uint32_t> Entries;  // SetJump's results, as the console sees them
    void *OuterRecord = nullptr;
    Fakes().WhileStopped = [&](DEBUG_AGENT_CONTEXT *) {
      volatile int Rounds = 0;
      Entries.push_back(SetJump(DebugAgentRecoveryPoint(Block)));
      if (Rounds++ == 0) {
        OuterRecord = Block->ExceptionRecord.SystemContext;
        AsmReadMsr64(0x4242);  // a command that faults
        ADD_FAILURE() << "the fault came back to the command";
      }
      EXPECT_EQ(Block->ExceptionRecord.SystemContext, OuterRecord);
      EXPECT_EQ(Block->ExceptionRecord.Vector, 3u);
    };
    CpuBreakpoint();
    EXPECT_EQ(Entries, (std::vector<uint32_t>{0, 1}));
    EXPECT_EQ(Fakes().ConsoleVectors, std::vector<uint32_t>{3}) << "the fault took no console";
  });
}

TEST(AgentDispatch, FaultInsideAServiceCallFromTheConsoleGivesTheConsoleItsRecordBack) {
  AgentBed Bed;
  Bed.Start([&](DEBUG_AGENT_CONTEXT *Context) {
    DEBUG_AGENT_BLOCK *Block = DebugAgentBlockOf(Context);
    EXCEPTION_RECORD Entered = {}, Recovered = {};
    Fakes().WhileStopped = [&](DEBUG_AGENT_CONTEXT *) {
      if (SetJump(DebugAgentRecoveryPoint(Block)) == 0) {
        Entered = Block->ExceptionRecord;
        // Function 9 waits on the PM timer: its first read faults.
        Bed.M.Faults.push_back(
            {sim::FaultOn::Port, 0x1808, EXCEPTION_VECTOR_GENERAL_PROTECTION, 0, 1});
        AgentServiceCall(9, 10, 0, 0, 0, 0);
        ADD_FAILURE() << "the fault came back to the service call";
      }
      Recovered = Block->ExceptionRecord;
    };
    CpuBreakpoint();
    EXPECT_EQ(Recovered.Vector, 3u);
    EXPECT_EQ(Recovered.SystemContext, Entered.SystemContext);
    EXPECT_EQ(Block->ExceptionRecord.SystemContext, nullptr);
  });
}

TEST(AgentDispatch, FaultBeforeAnyRecoveryPointIsHandledAsAnExceptionOfItsOwn) {
  AgentBed Bed;
  Bed.M.Faults.push_back({sim::FaultOn::Msr, 0x4242, EXCEPTION_VECTOR_GENERAL_PROTECTION, 0, 1});
  Bed.Start([&](DEBUG_AGENT_CONTEXT *Context) {
    // A console of an earlier stop set a recovery point, in a frame long gone.
    Fakes().WhileStopped = [](DEBUG_AGENT_CONTEXT *Stopped) {
      SetJump(DebugAgentRecoveryPoint(DebugAgentBlockOf(Stopped)));
    };
    CpuBreakpoint();
    Fakes().WhileStopped = nullptr;
    // Now the port-80 command faults while the watch runs it, before any console.
    Context->Port80Watch |= PORT80_WATCH_COMMAND;
    std::strcpy(Context->Port80Command, "msr 0x4242");
    Fakes().WhileCommand = [] { AsmReadMsr64(0x4242); };
    PortOut8(0x80, 0x01);
    EXPECT_EQ(Fakes().Commands, std::vector<std::string>{"msr 0x4242"});
    EXPECT_EQ(Fakes().ConsoleVectors, (std::vector<uint32_t>{3, 13}));
    EXPECT_EQ(DebugAgentBlockOf(Context)->ExceptionRecord.SystemContext, nullptr);
  });
}

// The console of such a fault returns (go) and the faulting instruction runs
// again, still inside the outer handling: its console's recovery point went with
// it, so the second fault is an exception of its own too, not a jump into the
// frame of a console that has returned.
TEST(AgentDispatch, ARecoveryPointEndsWithTheConsoleThatSetIt) {
  for (bool InService : {false, true}) {
    AgentBed Bed;
    Bed.Start([&](DEBUG_AGENT_CONTEXT *Context) {
      int Jumps = 0;
      // Each console sets its recovery point, then resumes.
      Fakes().WhileStopped = [&](DEBUG_AGENT_CONTEXT *Stopped) {
        if (SetJump(DebugAgentRecoveryPoint(DebugAgentBlockOf(Stopped))) != 0) {
          Jumps++;
        }
      };
      // The PM timer's next two reads fault: once in the command, once more
      // when the resumed instruction runs again.
      Bed.M.Faults.push_back(
          {sim::FaultOn::Port, 0x1808, EXCEPTION_VECTOR_GENERAL_PROTECTION, 0, 2});
      auto FaultTwice = [] {
        PortIn32(0x1808);
        PortIn32(0x1808);
      };
      if (InService) {
        // A PEIM's service call (function 9 waits on the PM timer).
        AgentServiceCall(9, 10, 0, 0, 0, 0);
      } else {
        Context->Port80Watch |= PORT80_WATCH_COMMAND;
        std::strcpy(Context->Port80Command, "dport(1808)");
        Fakes().WhileCommand = FaultTwice;
        PortOut8(0x80, 0x01);
      }
      EXPECT_EQ(Jumps, 0) << (InService ? "service call" : "port-80 command");
      EXPECT_EQ(Fakes().ConsoleVectors, (std::vector<uint32_t>{13, 13}))
          << (InService ? "service call" : "port-80 command");
      EXPECT_EQ(DebugAgentBlockOf(Context)->ExceptionRecord.SystemContext, nullptr);
    });
  }
}

TEST(AgentService, FunctionsByTheirLowSixteenBits) {
  AgentBed Bed;
  Bed.Start([&](DEBUG_AGENT_CONTEXT *) {
    const char *File = "Foundation/Core/Pei/PeiMain/PeiMain";
    EXPECT_EQ(AgentServiceCall(0x10001, (uint32_t)(uintptr_t)File, 192,
                               (uint32_t)(uintptr_t) "Ratio != 0", 0, 0),
              0u);
    EXPECT_EQ(Fakes().Printed, "\nASSERT Foundation/Core/Pei/PeiMain/PeiMain:192 : Ratio != 0\n");
    Fakes().Printed.clear();

    const uint32_t Arguments[] = {7, 0x1F};
    EXPECT_EQ(
        AgentServiceCall(2, (uint32_t)(uintptr_t) "%u-%x", (uint32_t)(uintptr_t)Arguments, 0, 0, 0),
        4u);
    EXPECT_EQ(Fakes().Printed, "7-1f");
    Fakes().Printed.clear();

    const uint32_t Hex[] = {0xAB};
    EXPECT_EQ(
        AgentServiceCall(3, 0, (uint32_t)(uintptr_t) "v=%x\n", (uint32_t)(uintptr_t)Hex, 0, 0), 7u)
        << "bytes stored, the NUL included";
    EXPECT_EQ(Fakes().Printed, "v=AB\r\n") << "the formatting engine's upper case and CR";
    Fakes().Printed.clear();
    EXPECT_EQ(AgentServiceCall(3, 0, (uint32_t)(uintptr_t) "", 0, 0, 0), 1u);
    EXPECT_EQ(Fakes().Printed, "") << "an empty result prints nothing";

    // An error code without a record: the status-code output's error line.
    Bed.M.SerialTake();
    EXPECT_EQ(AgentServiceCall(4, EFI_ERROR_CODE | EFI_ERROR_MAJOR, 0x00031234, 0, 0, 0), 0u);
    EXPECT_NE(Bed.M.SerialTake(), "") << "the status code reached the line";
    AgentServiceCall(6, 0x1234, 0, 0, 0, 0);
    EXPECT_EQ(Bed.M.PortWrites(0x80).back().Value, 0x1234FFFFu);
    AgentServiceCall(7, 0, 0, 0, 0, 0);
    EXPECT_EQ(Fakes().Backtraces, std::vector<uint32_t>{20});
    AgentServiceCall(8, 0x1000, 32, 0, 0, 0);
    EXPECT_EQ(Fakes().HexDumps, (std::vector<std::pair<uint32_t, uint32_t>>{{0x1000, 32}}));
    const uint64_t Before = Bed.M.Nanoseconds;
    AgentServiceCall(9, 2000, 0, 0, 0, 0);
    EXPECT_GE(Bed.M.Nanoseconds - Before, 2'000'000ull);
    uint8_t Flags = 0;
    EXPECT_EQ(AgentServiceCall(10, (uint32_t)(uintptr_t)&Flags, 0, 0, 0, 0), 1u);
    EXPECT_EQ(Flags, 0x01);
    EXPECT_EQ(AgentServiceCall(10, 0, 0, 0, 0, 0), 1u) << "no place for the flags";
    // A caller's null texts print nothing of them.
    Fakes().Printed.clear();
    EXPECT_EQ(AgentServiceCall(1, 0, 7, 0, 0, 0), 0u);
    EXPECT_EQ(Fakes().Printed, "\nASSERT :7 : \n");
    EXPECT_EQ(AgentServiceCall(2, 0, 0, 0, 0, 0), 0u);
    EXPECT_EQ(AgentServiceCall(3, 0, 0, 0, 0, 0), 0u);
    EXPECT_EQ(Fakes().Printed, "\nASSERT :7 : \n");
    for (uint32_t Unknown : {0u, 13u, 0xFFFFu}) {
      EXPECT_EQ(AgentServiceCall(Unknown, 1, 2, 3, 4, 5), 0u) << Unknown;
    }
    EXPECT_EQ(AgentService(nullptr, 3, 1, 0, 0, 0, 0, 0), EFI_NOT_FOUND);
  });
}

TEST(AgentService, CallFromInsideTheConsoleLeavesTheOuterRecord) {
  AgentBed Bed;
  Bed.Start([&](DEBUG_AGENT_CONTEXT *Context) {
    EXCEPTION_RECORD *Record = &DebugAgentBlockOf(Context)->ExceptionRecord;
    EXCEPTION_RECORD Before = {}, After = {};
    Fakes().WhileStopped = [&](DEBUG_AGENT_CONTEXT *) {
      Before = *Record;
      AgentServiceCall(13, 0, 0, 0, 0, 0);
      After = *Record;
    };
    CpuBreakpoint();
    EXPECT_EQ(After.Vector, Before.Vector);
    EXPECT_EQ(After.SystemContext, Before.SystemContext);
    EXPECT_NE(Before.SystemContext, nullptr);
    EXPECT_EQ(Fakes().ConsoleVectors.size(), 1u);
  });
}

TEST(AgentService, WatchStartsAndStops) {
  AgentBed Bed;
  Bed.Start([&](DEBUG_AGENT_CONTEXT *Context) {
    // Started at start-up: each write is printed and the code resumes.
    Context->LastPort80Value = 0x12345678;
    PortOut8(0x80, 0x5A);
    EXPECT_EQ(Fakes().Printed, "!0x1234565a\n");
    EXPECT_TRUE(Fakes().ConsoleVectors.empty());
    PortIn8(0x80);
    EXPECT_EQ(Fakes().Printed, "!0x1234565a\n") << "a read resumes silently";

    EXPECT_EQ(AgentServiceCall(11, 0, 0, 0, 0, 0), 1u);
    EXPECT_EQ(Context->Port80Watch, 0u);
    EXPECT_EQ(Context->Breakpoints[3].Valid, 0);
    EXPECT_EQ(Context->Breakpoints[3].Type, BREAKPOINT_TYPE_CLEARED);
    const size_t Traps = Bed.M.Exceptions.size();
    PortOut8(0x80, 0x11);
    EXPECT_EQ(Bed.M.Exceptions.size(), Traps) << "no longer trapped";

    EXPECT_EQ(AgentServiceCall(12, 0, 0, 0, 0, 0), 1u);
    PortOut16(0x80, 0xBEEF);
    EXPECT_EQ(Fakes().Printed, "!0x1234565a\n!0x1234beef\n");
  });
}

// A trapped port instruction laid out in memory, EIP just after it.
struct Trap {
  uint8_t Code[8] = {0x90, 0x90, 0x90, 0x90, 0x90, 0x90, 0x90, 0x90};
  EFI_SYSTEM_CONTEXT_IA32 Saved = {};
  EXCEPTION_RECORD Record = {};
  Trap(std::initializer_list<uint8_t> Instruction, uint32_t Eax, uint32_t Dr6 = 1u << 3) {
    std::memcpy(Code + sizeof(Code) - Instruction.size(), Instruction.begin(), Instruction.size());
    Saved.Eip = (uint32_t)(uintptr_t)(Code + sizeof(Code));
    Saved.Eax = Eax;
    Saved.Dr6 = Dr6;
    Record.Vector = EXCEPTION_VECTOR_DEBUG;
    Record.SystemContext = &Saved;
  }
};

TEST(Port80Watch, DecodesTheInstructionAndKeepsTheOtherBytes) {
  struct Case {
    const char *Name;
    std::initializer_list<uint8_t> Instruction;
    uint32_t Eax;
    uint32_t Value;  // LastPort80Value afterwards, from 0x12345678
    bool Recorded;
  } Cases[] = {
      {"out 0x80, al", {0xE6, 0x80}, 0xAAAAAA5A, 0x1234565A, true},
      {"out 0x80, ax", {0x66, 0xE7, 0x80}, 0xAAAABEEF, 0x1234BEEF, true},
      {"out 0x80, eax", {0xE7, 0x80}, 0xCAFEF00D, 0xCAFEF00D, true},
      {"out dx, al", {0xEE}, 0x000000A1, 0x123456A1, true},
      {"out dx, ax", {0x66, 0xEF}, 0x0000A1B2, 0x1234A1B2, true},
      {"out dx, eax", {0xEF}, 0x01020304, 0x01020304, true},
      {"in al, 0x80", {0xE4, 0x80}, 0, 0x12345678, false},
      {"in eax, dx", {0xED}, 0, 0x12345678, false},
      {"something else", {0x90}, 0x99, 0x12345678, true},
  };
  for (const Case &C : Cases) {
    AgentBed Bed;
    Bed.Start([&](DEBUG_AGENT_CONTEXT *Context) {
      Context->LastPort80Value = 0x12345678;
      Fakes().Printed.clear();
      Trap T(C.Instruction, C.Eax);
      EXPECT_EQ(Port80WatchFilter(&T.Record, Context->Port80Command, PORT80_WATCH_PRINT, 0), 0)
          << C.Name;
      EXPECT_EQ(Context->LastPort80Value, C.Value) << C.Name;
      EXPECT_EQ(Fakes().Printed.empty(), !C.Recorded) << C.Name;
    });
  }
}

TEST(Port80Watch, StopsOnlyOnTheBreakValueAndRunsTheCommand) {
  AgentBed Bed;
  Bed.Start([&](DEBUG_AGENT_CONTEXT *Context) {
    std::strcpy(Context->Port80Command, "port 0x61");
    Trap Hit({0xE6, 0x80}, 0x42);
    Context->LastPort80Value = 0;
    EXPECT_EQ(Port80WatchFilter(&Hit.Record, Context->Port80Command,
                                PORT80_WATCH_BREAK | PORT80_WATCH_COMMAND, 0x42),
              1);
    EXPECT_EQ(Fakes().Printed, "|0x00000042 port 0x61|\n");
    EXPECT_EQ(Fakes().Commands, std::vector<std::string>{"port 0x61"});
    Trap Miss({0xE6, 0x80}, 0x43);
    EXPECT_EQ(Port80WatchFilter(&Miss.Record, Context->Port80Command, PORT80_WATCH_BREAK, 0x42), 0);

    // istep over a watched write: one trap for both; the value is printed and
    // the step stops.
    Fakes().Printed.clear();
    Trap Stepped({0xEF}, 0x1002FFFF, (1u << 3) | DR6_BS);
    EXPECT_EQ(Port80WatchFilter(&Stepped.Record, Context->Port80Command, PORT80_WATCH_PRINT, 0), 1);
    EXPECT_EQ(Fakes().Printed, "!0x1002ffff\n");
    Context->LastPort80Value = 0;

    // Not a trap of slot 3, or no watch bit: the console takes it.
    Trap Other({0xE6, 0x80}, 0x42, 1u << 0);
    EXPECT_EQ(Port80WatchFilter(&Other.Record, Context->Port80Command, PORT80_WATCH_PRINT, 0), 1);
    EXPECT_EQ(Port80WatchFilter(&Hit.Record, Context->Port80Command, PORT80_WATCH_PHASE, 0), 1);
    Trap Fault({0xE6, 0x80}, 0x42);
    Fault.Record.Vector = EXCEPTION_VECTOR_GENERAL_PROTECTION;
    EXPECT_EQ(Port80WatchFilter(&Fault.Record, Context->Port80Command, PORT80_WATCH_BREAK, 0x42), 1)
        << "a fault while DR6 still shows slot 3 is no watched write";

    // Marker mode prints markers instead.
    Context->MarkerMode = 1;
    Fakes().Printed.clear();
    Port80WatchFilter(&Hit.Record, Context->Port80Command,
                      PORT80_WATCH_PRINT | PORT80_WATCH_COMMAND, 0);
    EXPECT_EQ(Fakes().Printed, "");
    EXPECT_EQ(Fakes().Markers, (std::vector<std::string>{"io 00000042", "io 00000042 port 0x61"}));
  });
}

TEST(ExceptionControl, RecordsOfEitherLayoutAndNoOther) {
  EFI_SYSTEM_CONTEXT_IA32 Ia32 = {};
  EFI_SYSTEM_CONTEXT_X64 X64 = {};
  Ia32.Dr6 = DR6_BS;
  Ia32.Eip = 0x1000;
  X64.Rip = 0x100000000ull;
  EXCEPTION_RECORD A = {0, 1, &Ia32}, B = {1, 14, &X64}, C = {2, 3, &Ia32};
  EXPECT_EQ(GetExceptionVector(&A), 1u);
  EXPECT_EQ(GetExceptionVector(&B), 14u);
  EXPECT_EQ(GetExceptionVector(&C), 0xFFFFFFFFu);
  EXPECT_TRUE(IsSingleStepTrap(&A));
  EXPECT_FALSE(IsSingleStepTrap(&B));
  X64.Dr6 = DR6_BS;
  EXPECT_TRUE(IsSingleStepTrap(&B));
  EXPECT_FALSE(IsSingleStepTrap(&C));
  EXPECT_TRUE(AdvanceInstructionPointer(&A));
  EXPECT_EQ(Ia32.Eip, 0x1001u);
  EXPECT_TRUE(AdvanceInstructionPointer(&B));
  EXPECT_EQ(X64.Rip, 0x100000001ull);
  EXPECT_FALSE(AdvanceInstructionPointer(&C));
  EXPECT_EQ(Ia32.Eip, 0x1001u);
  SetSingleStep(&A);
  SetHoldFlag(&A);
  EXPECT_EQ(Ia32.Eflags, EFLAGS_TF);
  EXPECT_EQ(Ia32.ExceptionData, EXCEPTION_DATA_HOLD);
}

}  // namespace
