// At start-up, and whenever its console finds no terminal, the agent sends the
// identify query ESC [ c and waits about 50 ms for each byte of an answer
// ESC [ ? P ; P ... c whose parameters are single characters: a parameter other
// than L says a terminal is there (its output then goes to the line), L says the
// far end reads boot-log markers. Terminal emulators answer the query with
// multi-digit parameters that the agent rejects, so the host tools answer it
// themselves and keep it off the person's screen.
#pragma once

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

namespace peihost {

constexpr std::string_view IDENTIFY_QUERY = "\x1b[c";
// A person's terminal: flags 0x01, the console talks to the line.
constexpr std::string_view IDENTIFY_ANSWER_TERMINAL = "\x1b[?1;2c";
// The boot-log reader: flags 0x03. An answer of L alone would give flags 0x02,
// which the agent takes for no terminal at all; the 1 makes it present.
constexpr std::string_view IDENTIFY_ANSWER_LOG_READER = "\x1b[?1;Lc";
// Sent after every answer but the first. ESC ESC erases the console's line, where
// an answer the agent did not take as one lands (below). The tail must leave no ESC
// behind, which would join the person's next key into one escape sequence: after a
// reset the start-up's handshake reads one byte of it as its host command, and one
// more when CMOS holds a p or d for it. So it ends in Ctrl-E (cursor to the end of
// the line: nothing at all on an empty one); a line editor that gets it from its
// second byte takes ESC Ctrl-E as one unknown sequence.
constexpr std::string_view IDENTIFY_ANSWER_TAIL = "\x1b\x1b\x05";

// Decides what goes back for the queries found in one piece of text. The agent
// sends a query only once its probe with the one before has ended, so only the
// newest query of a piece is answered. An answer that came late can still be taken by
// the agent's next probe; the answer to that next query then reaches the line
// editor as typed text ("1;2c" before whatever the person types), which the tail
// erases. What the first answer of a session carries after it (the host commands
// of the start-up handshake) is the caller's.
class IdentifyResponder {
 public:
  // The bytes to send for Queries queries; empty for none.
  std::string Respond(size_t Queries, std::string_view Answer, std::string_view AfterFirst = {});
  size_t Answered() const { return Answered_; }

 private:
  size_t Answered_ = 0;
};

// Bytes of an answer as a person reads them, one word each: ESC, ^E for the other
// control characters, printable ones as they are ("ESC [ ? 1 ; L c").
std::string IdentifyAnswerText(std::string_view Bytes);

// Takes the identify queries out of the console text. A query split between two
// reads is found all the same: a trailing ESC or ESC [ is held back until the
// next text decides, or until nothing has followed it for HOLD (then it was
// ordinary text and goes out as it came).
class IdentifyFilter {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr std::chrono::milliseconds HOLD{200};

  struct Result {
    std::string Text;             // the text without the queries
    std::vector<size_t> Queries;  // where in Text each query stood, in order
  };

  // Filters Text received at Now; the result covers what can be decided so far.
  Result Filter(std::string_view Text, Clock::time_point Now);
  // Lets a held partial query go as text once HOLD has passed since it came.
  Result Tick(Clock::time_point Now);
  // The line has closed: whatever is held is text.
  Result Finish();

  bool Holding() const { return !Held_.empty(); }
  Clock::time_point HoldDeadline() const { return HeldSince_ + HOLD; }

 private:
  std::string Held_;  // a proper prefix of the query, from the end of the last text
  Clock::time_point HeldSince_{};
};

}  // namespace peihost
