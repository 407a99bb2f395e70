// The identify query taken out of the console text wherever reads split it, other
// escape sequences left alone, and the answers the tools give.
#include <gtest/gtest.h>

#include "tools/lib/TerminalIdentify.h"

namespace peihost {
namespace {

using Clock = IdentifyFilter::Clock;
using std::chrono::milliseconds;

// Queries holds offsets into the joined output, at the points where a query was cut out: "boot",
// query, "> " gives 4, and two queries with no text between them share offset 0.
struct IdentifyCase {
  const char *Name;
  std::vector<std::string> Chunks;
  std::string Text;
  std::vector<size_t> Queries;
};

TEST(HostTerminalIdentify, FindsEveryQueryAndPassesTheRest) {
  const IdentifyCase Cases[] = {
      {"plain text", {"PEI core\n"}, "PEI core\n", {}},
      {"query alone", {"\x1b[c"}, "", {0}},
      {"query after text", {"boot\x1b[c> "}, "boot> ", {4}},
      {"query split three ways", {"x\x1b", "[", "cy"}, "xy", {1}},
      {"colour sequences pass", {"\x1b[31mred\x1b[0m"}, "\x1b[31mred\x1b[0m", {}},
      {"escape before a query", {"\x1b\x1b[c"}, "\x1b", {1}},
      {"broken start before a query", {"\x1b[\x1b[c"}, "\x1b[", {2}},
      {"two queries", {"\x1b[c\x1b[c"}, "", {0, 0}},
      {"ESC [ C is the cursor, not the query", {"\x1b[C"}, "\x1b[C", {}},
      {"held start let go by the next byte",
       {"a\x1b", "b"},
       "a\x1b"
       "b",
       {}},
  };
  for (const IdentifyCase &Case : Cases) {
    SCOPED_TRACE(Case.Name);
    IdentifyFilter Filter;
    std::string Text;
    std::vector<size_t> Queries;
    for (const std::string &Chunk : Case.Chunks) {
      IdentifyFilter::Result Got = Filter.Filter(Chunk, Clock::now());
      // The filter counts offsets from the start of the text it returns for this chunk, so the
      // length gathered so far has to be added before that text is appended. In the three-way
      // split, "x" is already in Text when the last chunk reports 0, which makes 1.
      for (size_t At : Got.Queries) Queries.push_back(Text.size() + At);
      Text += Got.Text;
    }
    // Bytes still held would be missing from Text, so a case must end with the hold settled.
    EXPECT_FALSE(Filter.Holding());
    EXPECT_EQ(Text, Case.Text);
    EXPECT_EQ(Queries, Case.Queries);
  }
}

TEST(HostTerminalIdentify, APartialQueryIsHeldOnlySoLong) {
  const Clock::time_point Start = Clock::now();
  IdentifyFilter Filter;
  EXPECT_EQ(Filter.Filter("a\x1b", Start).Text, "a");
  EXPECT_TRUE(Filter.Holding());
  // The hold grew but keeps the time it began.
  EXPECT_EQ(Filter.Filter("[", Start + milliseconds(150)).Text, "");
  EXPECT_EQ(Filter.HoldDeadline(), Start + IdentifyFilter::HOLD);
  // The deadline itself counts as expired: at 199 ms nothing is let go, at 200 ms both held bytes
  // come out together.
  EXPECT_EQ(Filter.Tick(Start + milliseconds(199)).Text, "");
  EXPECT_EQ(Filter.Tick(Start + milliseconds(200)).Text, "\x1b[");
  EXPECT_FALSE(Filter.Holding());

  Filter.Filter("\x1b[", Start);
  EXPECT_EQ(Filter.Finish().Text, "\x1b[") << "the line closed: held bytes are text";
}

// The agent's reading of an answer: ESC [ ? then one-character parameters split by
// ';' and closed by 'c'; 0x01 for any parameter but L, 0x02 for L; a parameter of
// two characters, or none at all, is no answer (flags 0).
int AgentFlags(const std::string &Answer) {
  if (Answer.rfind("\x1b[?", 0) != 0) return 0;
  int Flags = 0;
  bool ExpectParameter = true;
  for (size_t At = 3; At < Answer.size(); At++) {
    char Byte = Answer[At];
    if (ExpectParameter) {
      if (Byte == ';' || Byte == 'c') return 0;
      Flags |= Byte == 'L' ? 0x02 : 0x01;
      ExpectParameter = false;
    } else if (Byte == 'c') {
      return Flags;
    } else if (Byte == ';') {
      ExpectParameter = true;
    } else {
      return 0;
    }
  }
  return 0;
}

TEST(HostTerminalIdentify, TheAnswersGiveTheAgentTheFlagsWeMean) {
  const std::pair<std::string, int> Cases[] = {
      {std::string(IDENTIFY_ANSWER_TERMINAL), 0x01},    // present
      {std::string(IDENTIFY_ANSWER_LOG_READER), 0x03},  // present, marker mode
      {"\x1b[?Lc", 0x02},                               // L alone: marker bit without presence
      {"\x1b[?62;22c", 0x00},                           // what a terminal emulator answers
      {"\x1b[?64;1;2;6;9;15;18;21;22c", 0x00},
  };
  for (const auto &[Answer, Flags] : Cases)
    EXPECT_EQ(AgentFlags(Answer), Flags) << Answer.substr(1);
  EXPECT_EQ(IDENTIFY_ANSWER_TERMINAL, "\x1b[?1;2c");
  EXPECT_EQ(IDENTIFY_ANSWER_LOG_READER, "\x1b[?1;Lc");
}

}  // namespace
}  // namespace peihost
