// The identify query taken out of the console text wherever reads split it, and
// other escape sequences left alone.
#include <gtest/gtest.h>

#include "tools/line/TerminalIdentify.h"

namespace peihost {
namespace {

using Clock = IdentifyFilter::Clock;
using std::chrono::milliseconds;

// Chunks go to one filter in order. Text is what all of them yield joined together, and Queries
// holds offsets into that joined text: "boot\x1b[c> " gives "boot> " with a query at 4, where the
// removed bytes stood.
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
      // A result's offsets count from the start of its own piece, so the length gathered so far is
      // added before this piece is appended. In the three-way split "x" is already there when the
      // last chunk yields "y" with offset 0, which makes 1.
      for (size_t At : Got.Queries) Queries.push_back(Text.size() + At);
      Text += Got.Text;
    }
    // A start still held here would be missing from Text.
    EXPECT_FALSE(Filter.Holding());
    EXPECT_EQ(Text, Case.Text);
    EXPECT_EQ(Queries, Case.Queries);
  }
}

TEST(HostTerminalIdentify, APartialQueryIsHeldOnlySoLong) {
  // Times are passed in, so the hold is tested without sleeping.
  const Clock::time_point Start = Clock::now();
  IdentifyFilter Filter;
  EXPECT_EQ(Filter.Filter("a\x1b", Start).Text, "a");
  EXPECT_TRUE(Filter.Holding());
  // The hold grew but keeps the time it began.
  EXPECT_EQ(Filter.Filter("[", Start + milliseconds(150)).Text, "");
  EXPECT_EQ(Filter.HoldDeadline(), Start + IdentifyFilter::HOLD);
  // The 200 ms run from the ESC at Start; counted from the "[" at 150 ms, the release would come
  // at 350.
  EXPECT_EQ(Filter.Tick(Start + milliseconds(199)).Text, "");
  EXPECT_EQ(Filter.Tick(Start + milliseconds(200)).Text, "\x1b[");
  EXPECT_FALSE(Filter.Holding());

  // The released filter is used again, and Finish lets go without waiting for a deadline.
  Filter.Filter("\x1b[", Start);
  EXPECT_EQ(Filter.Finish().Text, "\x1b[") << "the line closed: held bytes are text";
}

// One answer for the queries of a piece; the handshake's keys after the first
// answer only, ESC ESC Ctrl-E after every later one.
TEST(HostTerminalIdentify, TheResponderAnswersTheNewestQueryOnce) {
  // One responder serves all the calls, since its earlier answers decide what follows the next
  // one.
  IdentifyResponder Responder;
  EXPECT_EQ(Responder.Respond(0, IDENTIFY_ANSWER_TERMINAL, "p"), "");
  EXPECT_EQ(Responder.Respond(2, IDENTIFY_ANSWER_TERMINAL, "p"), "\x1b[?1;2cp");
  EXPECT_EQ(Responder.Respond(0, IDENTIFY_ANSWER_TERMINAL, "p"), "");
  EXPECT_EQ(Responder.Respond(1, IDENTIFY_ANSWER_TERMINAL, "p"), "\x1b[?1;2c\x1b\x1b\x05");
  EXPECT_EQ(Responder.Respond(3, IDENTIFY_ANSWER_LOG_READER), "\x1b[?1;Lc\x1b\x1b\x05");
  // Six queries came in three pieces, and pieces without a query add nothing.
  EXPECT_EQ(Responder.Answered(), 3u);
  EXPECT_EQ(IdentifyAnswerText("\x1b[?1;Lc\x1b\x1b\x05"), "ESC [ ? 1 ; L c ESC ESC ^E");
}

}  // namespace
}  // namespace peihost
