// What term's screen adds to the console's text, without a machine: the firmware's
// bytes come through whole and in order however the reads split them, the first
// prompt gets the host's line just before it (once), a CR that is no prompt's is
// held only a moment; and the words for the stops the back-trace explains.
#include <gtest/gtest.h>

#include "tools/peihost/session/TermScreen.h"

namespace peihost {
namespace {

using Clock = TermScreen::Clock;

// A report with both bare LF and CR LF line ends. Its one CR starts no prompt, so the first prompt
// in a text built from it is the "\r> " that a test appends.
const std::string REPORT =
    "\nException 3 occurred\n====\n0x0083e888: 0xfffcfef1\nline\r\nDebugFeatureFlags: 0x20\n";

// The screen for Text fed in reads of Step bytes.
std::string Shown(TermScreen &Screen, const std::string &Text, size_t Step) {
  std::string Out;
  // substr stops at the text's end, so the last read may be shorter than Step, and a Step of 1000
  // hands over the whole text in one read.
  for (size_t At = 0; At < Text.size(); At += Step)
    Out += Screen.Take(std::string_view(Text).substr(At, Step), Clock::now());
  // Finish hands over whatever the screen still holds back; without it a tail held as a possible
  // prompt would be missing from the result.
  return Out + Screen.Finish();
}

TEST(TermScreen, TheFirmwaresBytesComeThroughAndTheFirstPromptIsExplainedOnce) {
  const std::string Text = REPORT + "\r> go\n!0x1001ffff\n" + REPORT + "\r> ";
  // REPORT is 80 bytes, so the first prompt starts at offset 80: reads of 1 part all its bytes,
  // reads of 2 cut it after the '>', reads of 3 after the CR, and 1000 leaves it whole.
  for (size_t Step : {1u, 2u, 3u, 1000u}) {
    SCOPED_TRACE(Step);
    TermScreen Screen({});
    const std::string Out = Shown(Screen, Text, Step);
    const size_t Host = Out.find("[peihost term: stopped at ");
    ASSERT_NE(Host, std::string::npos) << Out;
    EXPECT_EQ(Out.find("[peihost term", Host + 1), std::string::npos) << "once a session";
    const size_t End = Out.find("]\n", Host);
    ASSERT_NE(End, std::string::npos);
    EXPECT_EQ(Out.substr(End + 2, 3), "\r> ") << "the host's line stands just above the prompt";
    // Cutting out the host's line, from its '[' through "]\n", must leave the input exactly, so a
    // lost, doubled or reordered byte fails here too.
    EXPECT_EQ(Out.substr(0, Host) + Out.substr(End + 2), Text) << "nothing else added";
  }
}

TEST(TermScreen, ACarriageReturnThatStartsNoPromptIsHeldOnlyAMoment) {
  TermScreen Screen({});
  // Take and Tick are given the time, so the test reaches the deadline without sleeping.
  const Clock::time_point Start = Clock::now();
  EXPECT_EQ(Screen.Take("text\r\n", Start), "text\r\n");
  // "\r>" may be the start of "\r> ", so only the text before it comes out.
  EXPECT_EQ(Screen.Take("abc\r>", Start), "abc");
  ASSERT_TRUE(Screen.HoldDeadline());
  EXPECT_EQ(Screen.Tick(Start), "") << "the prompt may still come";
  EXPECT_EQ(Screen.Tick(*Screen.HoldDeadline()), "\r>");
  EXPECT_FALSE(Screen.HoldDeadline());
  // The held bytes came out once, at the deadline; the next read must not repeat them.
  EXPECT_EQ(Screen.Take("x", Start), "x");
}

// A frame with symbols; the defaults are what the expected words show as "(a.cc:7)".
SymbolPlace In(const std::string &Function, const std::string &File = "a.cc", unsigned Line = 7) {
  SymbolPlace Place;
  Place.Module = "PeiCore";
  Place.Function = Function;
  Place.File = File;
  Place.Line = Line;
  return Place;
}

TEST(TermScreen, TheStopsInWords) {
  struct Case {
    const char *What;
    ConsoleStop Stop;
    std::string Starts;
    std::vector<std::string> Holds;
  };
  // Frames run from the innermost outwards. The words name the first frame that tells something:
  // in "another assertion" CpuBreakpoint, PeiCoreAssert and PeiCoreAssertSite are passed over for
  // Dispatch.
  const Case Cases[] = {
      {"the bus-ratio assertion",
       {3u,
        {In("CpuBreakpoint"), In("PeiCoreAssertSite"),
         In("InitStatusCodeSupport", "Foundation/Core/Pei/StatusCode/StatusCodeServices.cc", 78),
         In("PeiCoreMain")}},
       "stopped at the PEI core's assertion that the bus ratio is known in InitStatusCodeSupport "
       "(Foundation/Core/Pei/StatusCode/StatusCodeServices.cc:78): ",
       {"MSR 0xCE reads 0"}},
      {"the start-up break",
       {3u, {In("CpuBreakpoint"), In("DebugAgentStart"), In("_ModuleEntryPoint")}},
       "stopped at the start-up break that the handshake's p (--break) asked for in "
       "DebugAgentStart (a.cc:7)",
       {"has not run"}},
      {"another assertion",
       {3u, {In("CpuBreakpoint"), In("PeiCoreAssert"), In("PeiCoreAssertSite"), In("Dispatch")}},
       "stopped at an assertion of the PEI core in Dispatch (a.cc:7)",
       {}},
      {"a breakpoint instruction",
       {3u, {In("Other")}},
       "stopped at a breakpoint instruction in ",
       {}},
      {"a fault",
       {13u, {In("Faulty")}},
       "stopped at exception 13 (general protection), at Faulty",
       {}},
      {"a fault without symbols",
       {14u, {std::nullopt}},
       "stopped at exception 14 (page fault), at an address without symbols",
       {}},
      {"no report seen", {}, "the agent holds the machine at its console", {}},
  };
  for (const Case &C : Cases) {
    SCOPED_TRACE(C.What);
    const std::string Words = FirstStopWords(C.Stop);
    // rfind from position 0 can match only at the start, so this is a prefix test, and the wording
    // after the prefix stays free except for Holds.
    EXPECT_EQ(Words.rfind(C.Starts, 0), 0u) << Words;
    for (const std::string &Part : C.Holds) EXPECT_NE(Words.find(Part), std::string::npos) << Words;
    EXPECT_NE(Words.find("; go resumes, Ctrl-] h lists the console's commands"), std::string::npos);
  }
  EXPECT_EQ(ConsoleExceptionLine("Exception 13 occurred"), std::optional<uint32_t>(13));
  // A line without a number gives no value, not vector 0, which is itself a valid exception.
  EXPECT_EQ(ConsoleExceptionLine("Exception x occurred"), std::nullopt);
}

}  // namespace
}  // namespace peihost
