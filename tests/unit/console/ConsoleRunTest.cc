// Console sessions: the stop report, the prompt loop, the recovery from a fault
// inside a command, the wait for a terminal, marker mode and the remote host.
#include <gtest/gtest.h>

#include <string>

#include "RomVersionBannerText.h"
#include "agent/reports/ExceptionReports.h"
#include "console/prompt/Console.h"
#include "sim/Terminal.h"
#include "tests/unit/console/ConsoleTestBed.h"
#include "tests/unit/remote/RemoteWire.h"

namespace {

using console_test::ConsoleBed;
using console_test::Visible;

const std::string Rule = std::string(70, '=') + "\n";
const std::string Prompt = "\r> ";

std::string Ring(DEBUG_AGENT_CONTEXT &Context) {
  return std::string(reinterpret_cast<const char *>(Context.OutputLog), Context.OutputLogIndex);
}

// The register dump of the bed's saved state, as DumpRegisters prints it.
std::string Registers(ConsoleBed &Bed) {
  auto Result = Bed.Call([&] { DumpRegisters(&Bed.Block().ExceptionRecord); });
  return Result.Line;
}

TEST(ConsoleRunTest, TheFirstStopPrintsTheFullReport) {
  ConsoleBed Bed;
  Bed.Context().DebugFeatureFlags = 0x60;
  const std::string Dump = Registers(Bed);
  Bed.Context().OutputLogIndex = 0;
  Bed.Type("go\r");
  auto Result = Bed.Run();
  EXPECT_TRUE(Result.Resumed());
  const std::string Report = "\nException 3 occurred\n" + Dump;
  EXPECT_EQ(Visible(Result.Line), Visible(Report + Rule + PEI_ROM_VERSION_BANNER_TEXT + Rule +
                                          "DebugFeatureFlags: 0x60\n" + Rule + Prompt + "go\n"));
  EXPECT_EQ(Bed.Context().ExceptionCount, 1u);
  EXPECT_EQ(Bed.Context().ConsoleExit, 1);
  // The rules and the prompt go straight to the line; the rest is in the ring.
  EXPECT_EQ(Ring(Bed.Context()),
            Report + PEI_ROM_VERSION_BANNER_TEXT + "DebugFeatureFlags: 0x60\n");
}

TEST(ConsoleRunTest, LaterStopsOnlySayWhichException) {
  ConsoleBed Bed;
  Bed.Context().ExceptionCount = 1;
  Bed.Block().ExceptionRecord.Vector = 0x10E;  // the low byte is the number
  Bed.Type("rominfo\rgo\r");
  auto Result = Bed.Run();
  EXPECT_EQ(Result.Line, "\nException 14 occurred\n" + Prompt + "rominfo\n" +
                             PEI_ROM_VERSION_BANNER_TEXT + Prompt + "go\n");
  EXPECT_EQ(Bed.Context().ExceptionCount, 2u);

  // A record of an unknown layout has no vector: 0xFFFFFFFF, whose low byte is 255.
  ConsoleBed Odd;
  Odd.Context().ExceptionCount = 1;
  Odd.Block().ExceptionRecord.Architecture = 7;
  Odd.Type("go\r");
  EXPECT_EQ(Odd.Run().Line, "\nException 255 occurred\n" + Prompt + "go\n");
}

TEST(ConsoleRunTest, MarkerModeAndAnAttachedHost) {
  ConsoleBed Markers;
  Markers.Context().MarkerMode = 1;
  Markers.Block().ExceptionRecord.Vector = 14;
  Markers.Type("go\r");
  EXPECT_EQ(Visible(Markers.Run().Line), Visible("\n!ex0e\n\x07go\n"));  // no report either
  EXPECT_EQ(Markers.Context().ExceptionCount, 1u);

  ConsoleBed Host;
  Host.Context().RemoteState.HostAttached = 1;
  Host.Type("go\r");
  EXPECT_EQ(Host.Run().Line, Prompt + "go\n");
}

TEST(ConsoleRunTest, ThePromptReturnsUntilACommandResumes) {
  ConsoleBed Bed;
  Bed.Context().ExceptionCount = 1;
  Bed.Type("\rnothing\rdword(\rgo(\r");
  auto Result = Bed.Run();
  EXPECT_TRUE(Result.OutOfInput());  // still at the prompt
  EXPECT_EQ(Result.Line, "\nException 3 occurred\n" + Prompt + "\n" + Prompt + "nothing\n" +
                             Prompt + "dword(\n" + Prompt + "go(\n" + Prompt);

  // A remote request that resumes ends the loop from inside the line editor.
  remote_test::Request Continue;
  Continue.Command = REMOTE_CONTINUE;
  Continue.Data = remote_test::Data().U32(0);
  Bed.Type("ab" + remote_test::Framed(Continue));
  Result = Bed.Run();
  EXPECT_TRUE(Result.Resumed());
  EXPECT_EQ(remote_test::SplitLine(Result.Line).Packets.size(), 1u);
}

// A fault while a command runs comes back through the recovery point: the
// message, the prompt again, no report, one more console entry. A reply that
// was going out to the host is closed first.
TEST(ConsoleRunTest, AFaultInsideACommandRecovers) {
  for (bool ReplyOpen : {false, true}) {
    ConsoleBed Bed;
    Bed.Context().RemoteState.ReplyOpen = ReplyOpen ? 1 : 0;
    // The access faults; the agent, already handling the stop, sends the console
    // back to its recovery point.
    Bed.Machine.Faults.push_back(
        {sim::FaultOn::Mmio, 0xF0000000, EXCEPTION_VECTOR_PAGE_FAULT, 0, -1});
    Bed.Type("dword(F0000000) 4\rgo\r");
    auto Result = Bed.Run();
    ASSERT_TRUE(Result.Resumed());
    const std::string Recovered =
        std::string(ReplyOpen ? "\xFB" : "") + "Exception occurred, recovering...\n";
    const std::string Tail = Prompt + "dword(F0000000) 4\n" + Recovered + Prompt + "go\n";
    ASSERT_GE(Result.Line.size(), Tail.size());
    EXPECT_EQ(Visible(Result.Line.substr(Result.Line.size() - Tail.size())), Visible(Tail));
    EXPECT_EQ(Bed.Context().ExceptionCount, 2u);
    EXPECT_EQ(Bed.Context().RemoteState.ReplyOpen, 0);
    EXPECT_EQ(Result.Line.find("EIP"), Result.Line.rfind("EIP"));  // one register dump
  }
}

// Without a terminal the console keeps probing until one answers; what it
// learns of the terminal otherwise is not kept.
TEST(ConsoleRunTest, NoTerminalWaitsForOne) {
  ConsoleBed Bed;
  Bed.IdleLimit = 1u << 20;  // the terminal takes the line's transmit hook
  Bed.Context().TerminalPresent = 0;
  Bed.Context().ExceptionCount = 1;
  Bed.Machine.EnableAcpi();  // the SMC's waits pass in virtual time
  sim::Terminal Far(Bed.Machine, sim::Terminal::LogReaderReply);
  Far.When("\r> ", "go\r");
  auto Result = Bed.Run();
  EXPECT_TRUE(Result.Resumed());
  EXPECT_EQ(Far.Queries, 1u);
  EXPECT_EQ(Bed.Context().TerminalPresent, 1);
  EXPECT_EQ(Bed.Context().MarkerMode, 0);
  EXPECT_NE(Result.Line.find("\nException 3 occurred\n\r> go\n"), std::string::npos);
}

}  // namespace
