// The answers the host tools give to the identify query, read by the agent's own
// reply parser: a person's terminal is present, the log reader is present and
// reads markers; an answer of L alone, or a terminal emulator's, would not do.
#include <gtest/gtest.h>

#include <string>

#include "agent/SerialTransport.h"
#include "tools/line/TerminalIdentify.h"

namespace {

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

}  // namespace
