// The answers the host tools give to the identify query, read by the agent's own
// reply parser: a person's terminal is present, the log reader is present and
// reads markers; an answer of L alone, or a terminal emulator's, would not do.
// And the tail of a later answer, read by the agent's start-up handshake and its
// console's line editor on the simulated machine: the person's next key arrives
// whole however much of the tail the handshake took.
#include <gtest/gtest.h>

#include <string>

#include "agent/core/DebugAgent.h"
#include "agent/entry/AgentEntry.h"
#include "agent/transport/SerialTransport.h"
#include "console/prompt/Console.h"
#include "tests/unit/console/ConsoleTestBed.h"
#include "tools/line/TerminalIdentify.h"

namespace {

using console_test::ConsoleBed;
using console_test::Visible;

// Flags as the agent collects them, 0 unless the answer was complete.
int AgentFlags(std::string_view Answer) {
  SERIAL_TERMINAL_PARSER Parser = {};
  Parser.State = 1;
  for (size_t At = 0; At < Answer.size() && !Parser.Done; At++)
    SerialTerminalParse(&Parser, (UINT8)Answer[At]);
  return Parser.Valid ? Parser.Flags : 0;
}

TEST(HostIdentifyAnswer, TheAgentReadsTheAnswersAsMeant) {
  EXPECT_EQ(AgentFlags(peihost::IDENTIFY_ANSWER_TERMINAL), TERMINAL_PRESENT);
  EXPECT_EQ(AgentFlags(peihost::IDENTIFY_ANSWER_LOG_READER), TERMINAL_PRESENT | TERMINAL_MARKERS);
  EXPECT_EQ(AgentFlags("\x1b[?Lc"), TERMINAL_MARKERS) << "L alone: markers, but no terminal";
  // What terminal emulators answer themselves.
  EXPECT_EQ(AgentFlags("\x1b[?62;22c"), 0);
  EXPECT_EQ(AgentFlags("\x1b[?64;1;2;6;9;15;18;21;22c"), 0);
}

const std::string TAIL(peihost::IDENTIFY_ANSWER_TAIL);
const std::string KEYS = "rominfo\r";

// After a reset the start-up's probe takes the answer and its handshake reads the
// next byte as the host command: one byte of the tail, or two when CMOS holds a d
// for this start-up (the d then waits for a further byte). The console's line
// editor reads the rest and then what the person typed at the prompt.
TEST(HostIdentifyAnswer, TheTailAfterTheStartUpsHandshakeLeavesTheNextKeyWhole) {
  const struct {
    const char *Name;
    uint8_t Pending;  // CMOS 0xAC
  } Cases[] = {{"nothing pending", 0}, {"a d pending", HOST_COMMAND_PHASE}};
  for (const auto &Case : Cases) {
    SCOPED_TRACE(Case.Name);
    ConsoleBed Bed;
    Bed.Machine.CmosUpperBankPresent = true;
    Bed.Machine.Cmos[CMOS_HOST_COMMAND] = Case.Pending;
    Bed.Type(TAIL + KEYS);
    Bed.Call([&] { DebugAgentHandshake(&Bed.Context(), TERMINAL_PRESENT); });
    const console_test::SessionResult Read = Bed.Call([&] { ConsoleReadLine(&Bed.Context()); });
    EXPECT_EQ(std::string(Bed.Line().CommandLine), "rominfo") << Visible(Read.Line);
    EXPECT_EQ(Read.Line, "rominfo\n") << "nothing but the echo: " << Visible(Read.Line);
  }
}

// At the line editor itself: the whole tail, the tail from any of its bytes, and
// an answer the agent's probe did not take (it had taken a late one), which the
// editor reads as typed characters and the tail erases.
TEST(HostIdentifyAnswer, TheTailAtTheLineEditorLeavesTheNextKeyWhole) {
  std::vector<std::pair<std::string, std::string>> Cases;
  for (size_t From = 0; From <= TAIL.size(); From++)
    Cases.push_back({"the tail from byte " + std::to_string(From), TAIL.substr(From)});
  Cases.push_back(
      {"an answer the probe did not take", std::string(peihost::IDENTIFY_ANSWER_TERMINAL) + TAIL});
  for (const auto &[Name, Before] : Cases) {
    SCOPED_TRACE(Name);
    ConsoleBed Bed;
    Bed.ReadLine(Before + KEYS);
    EXPECT_EQ(std::string(Bed.Line().CommandLine), "rominfo");
  }
}

}  // namespace
