// The interim hook and exception report, on the simulated machine.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "agent/InterimAgent.h"
#include "platform/Processor.h"
#include "sim/SimMachine.h"

namespace {

// A limit of 7 covers a single 8-byte gate, so this table can't be mistaken for the 34-gate one
// the hook loads. The tests compare against it to see whether the hook put the old table back.
constexpr uint16_t PreviousIdtLimit = 0x7;
constexpr uint32_t PreviousIdtBase = 0x00001000;

// What the core's start-up callback saw while it ran inside the hook.
struct CallbackView {
  uint16_t IdtLimit = 0;
  uint32_t IdtBase = 0;
  // A copy, because the table itself stands in the hook's stack frame and is gone once the hook
  // returns.
  std::vector<uint8_t> IdtBytes;
  CORE_START_RECORD *Record = nullptr;
  bool BreakInside = false;
  uint32_t RaiseVector = 0;  // non-zero: raise this vector inside the callback
};
// The callback is a plain function that receives only the record, so its instructions and findings
// pass through this global. A test sets the request fields before calling the hook and reads the
// rest afterwards.
CallbackView View;

// Runs in place of the core while the hook's gate table is loaded. It records the table first, so
// the view is filled in even when a raised vector halts the machine. The odd return value lets a
// test see that the hook passes the callback's status through unchanged.
EFI_STATUS EFIAPI CoreStartStandIn(CORE_START_RECORD *Record) {
  sim::Machine &Machine = sim::Machine::Current();
  View.IdtLimit = Machine.IdtLimit;
  View.IdtBase = Machine.IdtBase;
  const auto *Table = reinterpret_cast<const uint8_t *>(Machine.IdtBase);
  View.IdtBytes.assign(Table, Table + EXCEPTION_STUB_COUNT * sizeof(IA32_IDT_GATE));
  View.Record = Record;
  if (View.BreakInside) {
    CpuBreakpoint();
  }
  if (View.RaiseVector != 0) {
    // 0x18 is the error code and 0x12345678 the EIP that the report has to print. The report halts
    // for vector 13, so control does not come back here in that test.
    Machine.RaiseException(View.RaiseVector, 0x18, 0x12345678);
  }
  return 0x5A5A0001;
}

class InterimAgentTest : public ::testing::Test {
 protected:
  // View outlives each test, so it is reset here. Otherwise a request or a record pointer from an
  // earlier test would carry over.
  void SetUp() override {
    View = CallbackView();
    Machine.IdtLimit = PreviousIdtLimit;
    Machine.IdtBase = PreviousIdtBase;
  }
  sim::Machine Machine;
};

// Keeps the writes to COM1's eight registers in the order they were made and drops reads and other
// ports, so the programming sequence can be checked by index.
std::vector<std::pair<uint16_t, uint32_t>> UartWrites(const sim::Machine &Machine) {
  std::vector<std::pair<uint16_t, uint32_t>> Writes;
  for (const sim::PortAccess &Access : Machine.PortLog) {
    if (Access.Write && Access.Port >= 0x3F8 && Access.Port <= 0x3FF) {
      Writes.emplace_back(Access.Port, Access.Value);
    }
  }
  return Writes;
}

TEST_F(InterimAgentTest, StartBuildsTheGateTableProgramsComOneAndRunsTheCallback) {
  for (uint32_t Code : {DEBUG_AGENT_HOOK_START, DEBUG_AGENT_HOOK_START_ALTERNATE}) {
    SCOPED_TRACE(Code);
    // Both start codes share one machine, so the view and the port log are emptied for each pass.
    // Without that the second pass could succeed on what the first left behind.
    View = CallbackView();
    Machine.PortLog.clear();
    CORE_START_RECORD Record{};

    EXPECT_EQ(DebugAgentHook(Code, &Record, CoreStartStandIn), 0x5A5A0001u);

    EXPECT_EQ(View.Record, &Record);
    // The limit is the offset of the last byte, 34 * 8 - 1 = 271, or 0x10F.
    EXPECT_EQ(View.IdtLimit, 34 * 8 - 1);
    ASSERT_EQ(View.IdtBytes.size(), 34u * 8);
    const uint32_t StubBase = (uint32_t)(uintptr_t)ExceptionEntryStubs;
    for (uint32_t Vector = 0; Vector < 34; Vector++) {
      // The entry stubs lie 9 bytes apart, so the gate for vector 13 must point at StubBase + 117.
      const uint32_t Handler = StubBase + 9 * Vector;
      // A gate splits the handler address into its low half at the front and its high half at the
      // end. Between them are selector 0x10, a zero byte and 0x8E, a present 32-bit interrupt gate
      // of ring 0.
      const uint8_t Expected[8] = {
          (uint8_t)Handler,         (uint8_t)(Handler >> 8), 0x10, 0x00, 0x00, 0x8E,
          (uint8_t)(Handler >> 16), (uint8_t)(Handler >> 24)};
      EXPECT_EQ(0, std::memcmp(&View.IdtBytes[8 * Vector], Expected, 8)) << "gate " << Vector;
    }

    EXPECT_NE(Record.SerialStartTime, 0u);
    EXPECT_LT(Record.SerialStartTime, Record.SerialEndTime);
    EXPECT_EQ(Record.EntryTime, 0u);  // the core's field: left alone

    // 115200 baud is divisor 1, written with DLAB set; then 8N1 with DLAB clear.
    const auto Writes = UartWrites(Machine);
    // Index 4 is read below, so five writes must exist. While DLAB is set, 0x3F9 and 0x3F8 hold
    // the high and low divisor bytes.
    ASSERT_GE(Writes.size(), 5u);
    EXPECT_EQ(Writes[0], std::make_pair(uint16_t(0x3FB), uint32_t(0x80)));
    EXPECT_EQ(Writes[1], std::make_pair(uint16_t(0x3F9), uint32_t(0x00)));
    EXPECT_EQ(Writes[2], std::make_pair(uint16_t(0x3F8), uint32_t(0x01)));
    EXPECT_EQ(Writes[4], std::make_pair(uint16_t(0x3FB), uint32_t(0x03)));

    // The table lived in the hook's frame: once the callback returned, the
    // previous one is back.
    EXPECT_EQ(Machine.IdtLimit, PreviousIdtLimit);
    EXPECT_EQ(Machine.IdtBase, PreviousIdtBase);
  }
}

TEST_F(InterimAgentTest, RelocationMovesNothing) {
  // Both fields start non-zero so that the zeros afterwards must come from the hook.
  AGENT_RELOCATION_RECORD Relocation{0xDEADBEEF, 0x0101FFF0};
  EXPECT_EQ(DebugAgentHook(DEBUG_AGENT_HOOK_RELOCATE, &Relocation, nullptr), EFI_SUCCESS);
  EXPECT_EQ(Relocation.Base, 0u);
  EXPECT_EQ(Relocation.Top, 0u);
  EXPECT_TRUE(Machine.Breakpoints.empty());
}

TEST_F(InterimAgentTest, CallsItCannotServeBreakAndReturn) {
  AGENT_RELOCATION_RECORD Relocation{};
  CORE_START_RECORD Record{};
  const struct {
    const char *Name;
    uint32_t Code;
    void *Record;
    DEBUG_AGENT_CALLBACK Callback;
    EFI_STATUS Status;
  } Cases[] = {
      {"unknown code", 5, &Relocation, CoreStartStandIn, EFI_UNSUPPORTED},
      {"relocation without a record", DEBUG_AGENT_HOOK_RELOCATE, nullptr, nullptr,
       EFI_INVALID_PARAMETER},
      {"start without a callback", DEBUG_AGENT_HOOK_START, &Record, nullptr, EFI_INVALID_PARAMETER},
  };
  for (const auto &Case : Cases) {
    SCOPED_TRACE(Case.Name);
    // The count below is for one case only, and the machine is shared by them all.
    Machine.Breakpoints.clear();
    EFI_STATUS Status = 0;
    const sim::RunResult Result =
        Machine.Run([&] { Status = DebugAgentHook(Case.Code, Case.Record, Case.Callback); });
    EXPECT_EQ(Result.End, sim::RunEnd::Returned);
    EXPECT_EQ(Status, Case.Status);
    EXPECT_EQ(Machine.Breakpoints.size(), 1u);
    EXPECT_EQ(View.Record, nullptr);  // the callback never ran
    EXPECT_EQ(Machine.IdtBase, PreviousIdtBase);
  }
}

TEST_F(InterimAgentTest, BreakpointPrintsTheRecordAndWhereAndResumes) {
  View.BreakInside = true;
  CORE_START_RECORD Record{};
  // Drops earlier output, since the whole text is compared below.
  Machine.SerialTake();

  EXPECT_EQ(DebugAgentHook(DEBUG_AGENT_HOOK_START, &Record, CoreStartStandIn), 0x5A5A0001u);

  ASSERT_EQ(Machine.Breakpoints.size(), 1u);
  char Expected[160];
  // The table's base and the EIP differ from build to build, so they are taken from what the
  // callback and the machine recorded. 010F is the limit of the 34-gate table.
  std::snprintf(Expected, sizeof(Expected),
                "Saved CS 0010 DS 0018 SS 0018 EFL 00000202 CR0 60000011 IDT %08X/010F "
                "ESP 00000000\r\nInterrupt 03 at EIP %08X\r\n",
                View.IdtBase, Machine.Breakpoints[0].Eip);
  EXPECT_EQ(Machine.SerialTake(), Expected);
}

TEST_F(InterimAgentTest, OtherVectorsPrintAndHalt) {
  View.RaiseVector = 13;
  CORE_START_RECORD Record{};
  Machine.SerialTake();

  // The report never returns for this vector, so the call goes through Run, which gives control
  // back when the machine halts.
  const sim::RunResult Result =
      Machine.Run([&] { DebugAgentHook(DEBUG_AGENT_HOOK_START, &Record, CoreStartStandIn); });

  EXPECT_EQ(Result.End, sim::RunEnd::Halted);
  const std::string Serial = Machine.SerialTake();
  // Vector 13 prints as 0D. Only this line is searched for, because other text comes before it.
  EXPECT_NE(Serial.find("\r\nInterrupt 0D at EIP 12345678 error 00000018, halted\r\n"),
            std::string::npos)
      << Serial;
}

}  // namespace
