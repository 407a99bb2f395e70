// The port-80 watch's filter: the trapped instruction decoded, the value kept,
// printed or run as a command, and the stop on the break value or a single step.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "agent/core/DebugAgent.h"
#include "agent/core/ExceptionControl.h"
#include "agent/entry/ExceptionDispatch.h"
#include "platform/ExceptionEntry.h"
#include "platform/PortIo.h"
#include "platform/Processor.h"
#include "tests/helpers/ConsoleFake.h"
#include "tests/unit/agent/AgentBed.h"

namespace {

using agent_test::AgentBed;
using agent_test::Fakes;

// A trapped port instruction laid out in memory, EIP just after it, and the
// interrupt frame the processor pushed just below the saved Esp.
struct Trap {
  uint8_t Code[8] = {0x90, 0x90, 0x90, 0x90, 0x90, 0x90, 0x90, 0x90};
  IA32_INTERRUPT_FRAME Frame = {};
  EFI_SYSTEM_CONTEXT_IA32 Saved = {};
  EXCEPTION_RECORD Record = {};
  Trap(std::initializer_list<uint8_t> Instruction, uint32_t Eax, uint32_t Dr6 = 1u << 3,
       uint32_t PushedEflags = 0x202) {
    std::memcpy(Code + sizeof(Code) - Instruction.size(), Instruction.begin(), Instruction.size());
    Saved.Eip = (uint32_t)(uintptr_t)(Code + sizeof(Code));
    Saved.Eax = Eax;
    Saved.Dr6 = Dr6;
    // Slot 3 as the watch arms it: an I/O breakpoint on one byte, enabled.
    Saved.Dr7 = 3u << Dr7EnableShift(3) | DR7_RW_IO << Dr7ReadWriteShift(3);
    Saved.Eflags = PushedEflags & ~EFLAGS_TF;
    Frame = {Saved.Eip, FLAT_CODE_SELECTOR, PushedEflags};
    Saved.Esp = (uint32_t)(uintptr_t)(&Frame + 1);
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
      test_support::ConsolePrinted().clear();
      Trap T(C.Instruction, C.Eax);
      EXPECT_EQ(Port80WatchFilter(&T.Record, Context->Port80Command, PORT80_WATCH_PRINT, 0), 0)
          << C.Name;
      EXPECT_EQ(Context->LastPort80Value, C.Value) << C.Name;
      EXPECT_EQ(test_support::ConsolePrinted().empty(), !C.Recorded) << C.Name;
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
    EXPECT_EQ(test_support::ConsolePrinted(), "|0x00000042 port 0x61|\n");
    EXPECT_EQ(Fakes().Commands, std::vector<std::string>{"port 0x61"});
    Trap Miss({0xE6, 0x80}, 0x43);
    EXPECT_EQ(Port80WatchFilter(&Miss.Record, Context->Port80Command, PORT80_WATCH_BREAK, 0x42), 0);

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
    test_support::ConsolePrinted().clear();
    Port80WatchFilter(&Hit.Record, Context->Port80Command,
                      PORT80_WATCH_PRINT | PORT80_WATCH_COMMAND, 0);
    EXPECT_EQ(test_support::ConsolePrinted(), "");
    EXPECT_EQ(Fakes().Markers, (std::vector<std::string>{"io 00000042", "io 00000042 port 0x61"}));
  });
}

// istep over a watched access: one trap for the breakpoint and the step. The
// processor sets BS in DR6 beside slot 3's bit; QEMU shows slot 3's bit alone,
// and TF in the EFLAGS it pushed says the step was in progress. Either way a
// write is printed and the step stops, and so does a read.
TEST(Port80Watch, ATrapThatIsAlsoASingleStepStops) {
  constexpr uint32_t SLOT3 = 1u << 3;
  struct Case {
    const char *Name;
    std::initializer_list<uint8_t> Instruction;
    uint32_t Dr6;
    uint32_t PushedEflags;
    uint8_t Result;
    const char *Printed;
  } Cases[] = {
      {"out, BS", {0xEF}, SLOT3 | DR6_BS, 0x202, 1, "!0x1002ffff\n"},
      {"out, TF pushed (QEMU)", {0xEF}, 0xFFFF0FF0 | SLOT3, 0x302, 1, "!0x1002ffff\n"},
      {"in, TF pushed (QEMU)", {0x66, 0xED}, 0xFFFF0FF0 | SLOT3, 0x302, 1, ""},
      {"out, no step", {0xEF}, 0xFFFF0FF0 | SLOT3, 0x202, 0, "!0x1002ffff\n"},
      {"in, no step", {0x66, 0xED}, 0xFFFF0FF0 | SLOT3, 0x202, 0, ""},
  };
  for (const Case &C : Cases) {
    AgentBed Bed;
    Bed.Start([&](DEBUG_AGENT_CONTEXT *Context) {
      test_support::ConsolePrinted().clear();
      Trap T(C.Instruction, 0x1002FFFF, C.Dr6, C.PushedEflags);
      EXPECT_EQ(Port80WatchFilter(&T.Record, Context->Port80Command, PORT80_WATCH_PRINT, 0),
                C.Result)
          << C.Name;
      EXPECT_EQ(test_support::ConsolePrinted(), C.Printed) << C.Name;
    });
  }
}

// A byte on the line while the machine runs is an attached host asking for a
// stop: the watched write stops in the console, the byte left for the console to
// read. With no host attached it is a person's key and changes nothing; a read
// of the port still resumes.
TEST(Port80Watch, AByteFromTheAttachedHostStopsAtTheNextWrite) {
  struct Case {
    const char *Name;
    bool Attached;
    const char *Sent;
    std::initializer_list<uint8_t> Instruction;
    uint8_t Result;
  } Cases[] = {
      {"attached, a byte waits", true, "\x01", {0xE6, 0x80}, 1},
      {"attached, nothing waits", true, "", {0xE6, 0x80}, 0},
      {"no host, a key waits", false, "x", {0xE6, 0x80}, 0},
      {"attached, a byte waits, a read", true, "\x01", {0xE4, 0x80}, 0},
  };
  for (const Case &C : Cases) {
    AgentBed Bed;
    Bed.Start([&](DEBUG_AGENT_CONTEXT *Context) {
      Context->RemoteState.HostAttached = C.Attached ? 1 : 0;
      Bed.M.SerialSend(C.Sent);
      test_support::ConsolePrinted().clear();
      Trap T(C.Instruction, 0x2A);
      EXPECT_EQ(Port80WatchFilter(&T.Record, Context->Port80Command, PORT80_WATCH_PRINT, 0),
                C.Result)
          << C.Name;
      EXPECT_EQ(Bed.M.SerialPending(), std::string(C.Sent).size()) << C.Name << ": the byte stays";
      EXPECT_EQ(test_support::ConsolePrinted(),
                C.Instruction.size() == 2 && *C.Instruction.begin() == 0xE6 ? "!0x0000002a\n" : "")
          << C.Name << ": the value is shown all the same";
    });
  }
}

// The same on the simulated machine, through its delivery of the port trap: the
// console's istep leaves TF set on the way out, and the stepped instruction is a
// watched OUT (or IN). The console stops again, at vector 1; afterwards, with no
// step asked for, a watched write only prints.
TEST(Port80Watch, IstepOverAWatchedAccessStopsAgainOnTheSimulator) {
  for (bool Write : {true, false}) {
    SCOPED_TRACE(Write ? "out" : "in");
    AgentBed Bed;
    Bed.Start([&](DEBUG_AGENT_CONTEXT *Context) {
      ASSERT_EQ(Context->Port80Watch, PORT80_WATCH_PRINT) << "armed by the start-up";
      EXCEPTION_RECORD *Record = &DebugAgentBlockOf(Context)->ExceptionRecord;
      Fakes().ConsoleVectors.clear();
      test_support::ConsolePrinted().clear();
      bool Stepped = false;
      Fakes().WhileStopped = [&](DEBUG_AGENT_CONTEXT *) {
        if (!Stepped) SetSingleStep(Record);  // istep
        Stepped = true;
      };
      CpuBreakpoint();
      if (Write) {
        PortOut8(0x80, 0x5A);
      } else {
        PortIn8(0x80);
      }
      EXPECT_EQ(Fakes().ConsoleVectors, (std::vector<uint32_t>{3, 1}));
      EXPECT_EQ(Bed.M.LastRecord.Dr6 & (DR6_BS | (1u << 3)), 1u << 3) << "QEMU's DR6";
      EXPECT_EQ(Bed.M.LastRecord.Eflags & EFLAGS_TF, 0u) << "the step ended";
      EXPECT_EQ(test_support::ConsolePrinted(), Write ? "!0x0000005a\n" : "");
      PortOut8(0x80, 0x5B);
      EXPECT_EQ(Fakes().ConsoleVectors, (std::vector<uint32_t>{3, 1}));
      EXPECT_EQ(test_support::ConsolePrinted(),
                Write ? "!0x0000005a\n!0x0000005b\n" : "!0x0000005b\n");
    });
  }
}

}  // namespace
