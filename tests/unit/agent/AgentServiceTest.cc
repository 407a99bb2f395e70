// INT 0x21: the twelve functions by their low 16 bits, a call from inside the
// console, and the port-80 watch started and stopped through it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "StatusCodeTypes.h"
#include "agent/core/DebugAgent.h"
#include "agent/entry/ExceptionDispatch.h"
#include "platform/AgentServiceCall.h"
#include "platform/PortIo.h"
#include "platform/Processor.h"
#include "tests/helpers/ConsoleFake.h"
#include "tests/unit/agent/AgentBed.h"

namespace {

using agent_test::AgentBed;
using agent_test::Fakes;

TEST(AgentService, FunctionsByTheirLowSixteenBits) {
  AgentBed Bed;
  Bed.Start([&](DEBUG_AGENT_CONTEXT *) {
    const char *File = "Foundation/Core/Pei/PeiMain/PeiMain";
    EXPECT_EQ(AgentServiceCall(0x10001, (uint32_t)(uintptr_t)File, 192,
                               (uint32_t)(uintptr_t) "Ratio != 0", 0, 0),
              0u);
    EXPECT_EQ(test_support::ConsolePrinted(),
              "\nASSERT Foundation/Core/Pei/PeiMain/PeiMain:192 : Ratio != 0\n");
    test_support::ConsolePrinted().clear();

    const uint32_t Arguments[] = {7, 0x1F};
    EXPECT_EQ(
        AgentServiceCall(2, (uint32_t)(uintptr_t) "%u-%x", (uint32_t)(uintptr_t)Arguments, 0, 0, 0),
        4u);
    EXPECT_EQ(test_support::ConsolePrinted(), "7-1f");
    test_support::ConsolePrinted().clear();

    const uint32_t Hex[] = {0xAB};
    EXPECT_EQ(
        AgentServiceCall(3, 0, (uint32_t)(uintptr_t) "v=%x\n", (uint32_t)(uintptr_t)Hex, 0, 0), 7u)
        << "bytes stored, the NUL included";
    EXPECT_EQ(test_support::ConsolePrinted(), "v=AB\r\n")
        << "the formatting engine's upper case and CR";
    test_support::ConsolePrinted().clear();
    EXPECT_EQ(AgentServiceCall(3, 0, (uint32_t)(uintptr_t) "", 0, 0, 0), 1u);
    EXPECT_EQ(test_support::ConsolePrinted(), "") << "an empty result prints nothing";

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
    test_support::ConsolePrinted().clear();
    EXPECT_EQ(AgentServiceCall(1, 0, 7, 0, 0, 0), 0u);
    EXPECT_EQ(test_support::ConsolePrinted(), "\nASSERT :7 : \n");
    EXPECT_EQ(AgentServiceCall(2, 0, 0, 0, 0, 0), 0u);
    EXPECT_EQ(AgentServiceCall(3, 0, 0, 0, 0, 0), 0u);
    EXPECT_EQ(test_support::ConsolePrinted(), "\nASSERT :7 : \n");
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
      // 13 is no function, so the call only passes through the INT 0x21 entry and exit, and a
      // difference between the two copies could come from nothing else. The record is copied by
      // value because the agent clears it once the console returns.
      AgentServiceCall(13, 0, 0, 0, 0, 0);
      After = *Record;
    };
    CpuBreakpoint();
    EXPECT_EQ(After.Vector, Before.Vector);
    EXPECT_EQ(After.SystemContext, Before.SystemContext);
    EXPECT_NE(Before.SystemContext, nullptr);
    // The inner call opened no console of its own; the one entry is the INT 3.
    EXPECT_EQ(Fakes().ConsoleVectors.size(), 1u);
  });
}

TEST(AgentService, WatchStartsAndStops) {
  AgentBed Bed;
  Bed.Start([&](DEBUG_AGENT_CONTEXT *Context) {
    // Started at start-up: each write is printed and the code resumes.
    Context->LastPort80Value = 0x12345678;
    PortOut8(0x80, 0x5A);
    EXPECT_EQ(test_support::ConsolePrinted(), "!0x1234565a\n");
    EXPECT_TRUE(Fakes().ConsoleVectors.empty());
    PortIn8(0x80);
    EXPECT_EQ(test_support::ConsolePrinted(), "!0x1234565a\n") << "a read resumes silently";

    EXPECT_EQ(AgentServiceCall(11, 0, 0, 0, 0, 0), 1u);
    EXPECT_EQ(Context->Port80Watch, 0u);
    EXPECT_EQ(Context->Breakpoints[3].Valid, 0);
    EXPECT_EQ(Context->Breakpoints[3].Type, BREAKPOINT_TYPE_CLEARED);
    const size_t Traps = Bed.M.Exceptions.size();
    PortOut8(0x80, 0x11);
    EXPECT_EQ(Bed.M.Exceptions.size(), Traps) << "no longer trapped";

    EXPECT_EQ(AgentServiceCall(12, 0, 0, 0, 0, 0), 1u);
    PortOut16(0x80, 0xBEEF);
    EXPECT_EQ(test_support::ConsolePrinted(), "!0x1234565a\n!0x1234beef\n");
  });
}

}  // namespace
