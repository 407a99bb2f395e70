// The dispatcher behind the entry stubs: exceptions into the console, nested
// faults and their recovery, and the exception record's accessors.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "agent/core/DebugAgent.h"
#include "agent/core/ExceptionControl.h"
#include "agent/entry/ExceptionDispatch.h"
#include "platform/AgentServiceCall.h"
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
    EXPECT_EQ(Bed.M.LastRecord.Eflags & (EFLAGS_TF | EFLAGS_RF), EFLAGS_TF)
        << "INT 3 is a trap: the instruction after it has not met its breakpoint";
  });
}

// The machine resumes with RF only at the instruction whose breakpoint it stopped
// at: any other stop (a trap after its instruction, or a stop whose EIP the
// console moved) resumes at an instruction whose breakpoint must still fire.
TEST(AgentDispatch, ResumeFlagOnlyAtTheInstructionBreakpointItStoppedAt) {
  constexpr uint32_t AT = 0x00F01000;
  constexpr uint32_t SLOT0_ON = 3u;
  struct Case {
    const char *Name;
    uint32_t Vector;
    uint32_t Dr6;
    uint32_t Dr7;
    uint32_t MovedTo;  // the EIP the console resumes at, 0 to leave it
    bool ResumeFlag;
  } Cases[] = {
      {"execute breakpoint", 1, 0x1, SLOT0_ON | DR7_RW_EXECUTE << Dr7ReadWriteShift(0), 0, true},
      {"execute breakpoint, EIP moved", 1, 0x1, SLOT0_ON, AT + 4, false},
      {"write breakpoint", 1, 0x1, SLOT0_ON | DR7_RW_WRITE << Dr7ReadWriteShift(0), 0, false},
      {"single step", 1, DR6_BS, SLOT0_ON, 0, false},
      {"disabled slot", 1, 0x1, 0, 0, false},
      {"INT 3", 3, 0x1, SLOT0_ON, 0, false},
  };
  for (const Case &C : Cases) {
    SCOPED_TRACE(C.Name);
    AgentBed Bed;
    Bed.Start([&](DEBUG_AGENT_CONTEXT *Context) {
      EXCEPTION_RECORD *Record = &DebugAgentBlockOf(Context)->ExceptionRecord;
      Fakes().WhileStopped = [&](DEBUG_AGENT_CONTEXT *) {
        if (C.MovedTo != 0)
          static_cast<EFI_SYSTEM_CONTEXT_IA32 *>(Record->SystemContext)->Eip = C.MovedTo;
      };
      Bed.M.Dr[0] = AT;
      Bed.M.Dr[6] = C.Dr6;
      Bed.M.Dr[7] = C.Dr7;
      Bed.M.RaiseException(C.Vector, 0, AT);
      EXPECT_EQ((Bed.M.LastRecord.Eflags & EFLAGS_RF) != 0, C.ResumeFlag);
    });
  }
}

// istep at a stop whose next instruction is a service call's INT 0x21: the gate
// clears TF for the service, and the record's EFLAGS never has it. The step still
// ends at the instruction after the INT, as a single-step trap (BS), with the
// service's result in EAX; a later call, not stepped, does not stop.
TEST(AgentDispatch, AStepOverTheServiceInterruptStopsAtTheInstructionAfterIt) {
  AgentBed Bed;
  Bed.Start([&](DEBUG_AGENT_CONTEXT *Context) {
    EXCEPTION_RECORD *Record = &DebugAgentBlockOf(Context)->ExceptionRecord;
    struct Seen {
      uint32_t Vector;
      uint32_t Eip;
      uint32_t Eax;
      bool Step;
    };
    std::vector<Seen> Stops;
    Fakes().WhileStopped = [&](DEBUG_AGENT_CONTEXT *) {
      auto *Saved = static_cast<EFI_SYSTEM_CONTEXT_IA32 *>(Record->SystemContext);
      Stops.push_back({Record->Vector, Saved->Eip, Saved->Eax, (bool)IsSingleStepTrap(Record)});
      if (Stops.size() == 1) {
        SetSingleStep(Record);  // istep
      }
    };
    CpuBreakpoint();
    const uint32_t Stopped = AgentServiceCall(AGENT_SERVICE_PORT80_WATCH_STOP, 0, 0, 0, 0, 0);
    const uint32_t After = Bed.M.LastRecord.Eip;
    ASSERT_EQ(Stops.size(), 2u);
    EXPECT_EQ(Stops[1].Vector, 1u);
    EXPECT_TRUE(Stops[1].Step);
    EXPECT_EQ(Stops[1].Eip, After) << "the instruction after the INT";
    EXPECT_EQ(Stops[1].Eax, 1u) << "the service ran first";
    EXPECT_EQ(Stopped, 1u);
    EXPECT_EQ(Bed.M.LastRecord.Eflags & EFLAGS_TF, 0u) << "go: no further step";
    EXPECT_EQ(Record->SystemContext, nullptr);
    AgentServiceCall(AGENT_SERVICE_PORT80_WATCH_START, 0, 0, 0, 0, 0);
    EXPECT_EQ(Stops.size(), 2u);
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
      const int Round = Rounds;
      Rounds = Round + 1;
      if (Round == 0) {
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

// The port-80 watch runs its line before any console has set a recovery point for
// the trap (one left by an earlier stop's console lies in a frame long gone). A
// fault inside the line abandons it as a typed line's fault does, and the watched
// code resumes: no stop inside the agent whose every resume would fault again.
// The line stays armed and runs again at the next write.
TEST(AgentDispatch, FaultingPortEightyLineIsAbandonedAndTheWatchedCodeResumes) {
  AgentBed Bed;
  Bed.M.Faults.push_back({sim::FaultOn::Msr, 0x4242, EXCEPTION_VECTOR_GENERAL_PROTECTION, 0, 2});
  Bed.Start([&](DEBUG_AGENT_CONTEXT *Context) {
    DEBUG_AGENT_BLOCK *Block = DebugAgentBlockOf(Context);
    Fakes().WhileStopped = [](DEBUG_AGENT_CONTEXT *Stopped) {
      SetJump(DebugAgentRecoveryPoint(DebugAgentBlockOf(Stopped)));
    };
    CpuBreakpoint();
    Fakes().WhileStopped = nullptr;
    Context->Port80Watch |= PORT80_WATCH_COMMAND;
    std::strcpy(Context->Port80Command, "msr(4242) = 1");
    int Returned = 0;
    Fakes().WhileCommand = [&] {
      AsmWriteMsr64(0x4242, 1, 0);
      Returned++;
    };
    const size_t Before = Bed.Far->Received().size();
    PortOut8(0x80, 0x01);
    PortOut8(0x80, 0x02);
    EXPECT_EQ(Returned, 0) << "the line is abandoned at the fault";
    EXPECT_EQ(Fakes().Commands, (std::vector<std::string>{"msr(4242) = 1", "msr(4242) = 1"}));
    EXPECT_EQ(Fakes().ConsoleVectors, std::vector<uint32_t>{3}) << "no stop for the faults";
    const std::string Line = Bed.Far->Received().substr(Before);
    size_t Recoveries = 0;
    for (size_t At = 0;
         (At = Line.find("Exception occurred, recovering...\n", At)) != std::string::npos; At++) {
      Recoveries++;
    }
    EXPECT_EQ(Recoveries, 2u) << Line;
    EXPECT_EQ(Block->ExceptionRecord.SystemContext, nullptr);
    EXPECT_EQ(Block->RecoveryPoint.Eip, 0u) << "the line's recovery point ended with it";
  });
}

// The console of a fault in a PEIM's service call returns (go) and the faulting
// instruction runs again, still inside the outer handling: its console's recovery
// point went with it, so the second fault is an exception of its own too, not a
// jump into the frame of a console that has returned.
TEST(AgentDispatch, ARecoveryPointEndsWithTheConsoleThatSetIt) {
  AgentBed Bed;
  Bed.Start([&](DEBUG_AGENT_CONTEXT *Context) {
    int Jumps = 0;
    // Each console sets its recovery point, then resumes.
    Fakes().WhileStopped = [&](DEBUG_AGENT_CONTEXT *Stopped) {
      if (SetJump(DebugAgentRecoveryPoint(DebugAgentBlockOf(Stopped))) != 0) {
        Jumps++;
      }
    };
    // Function 9 waits on the PM timer; its next two reads fault.
    Bed.M.Faults.push_back({sim::FaultOn::Port, 0x1808, EXCEPTION_VECTOR_GENERAL_PROTECTION, 0, 2});
    AgentServiceCall(9, 10, 0, 0, 0, 0);
    EXPECT_EQ(Jumps, 0);
    EXPECT_EQ(Fakes().ConsoleVectors, (std::vector<uint32_t>{13, 13}));
    EXPECT_EQ(DebugAgentBlockOf(Context)->ExceptionRecord.SystemContext, nullptr);
  });
}

// A data breakpoint on the words just below the interrupted stack pointer is hit
// by the exception's own delivery and the entry's first pushes; the entry passes
// over the trap that raises, and its DR6 bit is dropped from the record. A hit
// anywhere else, or of another kind of breakpoint, is the interrupted code's.
TEST(ExceptionControl, WatchHitsOfTheEntrysOwnWritesAreDropped) {
  constexpr uint32_t ESP = 0x0101E464;
  struct Case {
    const char *Name;
    uint32_t Address;
    uint32_t ReadWrite;
    uint32_t Length;  // LEN code
    bool Dropped;
  } Cases[] = {
      {"the frame's EFLAGS", ESP - 4, DR7_RW_WRITE, 3, true},
      {"a local 0x30 below", ESP - 0x30, DR7_RW_WRITE, 3, true},
      {"read or write, 8 bytes", ESP - 0x10, DR7_RW_READ_WRITE, 2, true},
      {"reaching the stack pointer's word", ESP - 4, DR7_RW_WRITE, 2, false},
      {"at the stack pointer", ESP, DR7_RW_WRITE, 3, false},
      {"far below, in the HOB list", 0x00810000, DR7_RW_WRITE, 3, false},
      {"an execute breakpoint", ESP - 4, DR7_RW_EXECUTE, 0, false},
      {"an I/O breakpoint", 0x80, DR7_RW_IO, 0, false},
  };
  for (const Case &C : Cases) {
    SCOPED_TRACE(C.Name);
    EFI_SYSTEM_CONTEXT_IA32 Saved = {};
    Saved.Esp = ESP;
    Saved.Dr2 = C.Address;
    Saved.Dr7 = 3u << Dr7EnableShift(2) | C.ReadWrite << Dr7ReadWriteShift(2) |
                C.Length << Dr7LengthShift(2);
    Saved.Dr6 = DR6_BS | 1u << 2;
    DropEntryWatchHits(&Saved);
    EXPECT_EQ(Saved.Dr6, C.Dropped ? DR6_BS : (DR6_BS | 1u << 2));
  }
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
