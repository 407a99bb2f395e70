/*
 * Separates identify queries from console text, builds the bytes that answer them and spells such
 * bytes out for a person. Filter puts held-back text before the new text and holds back at most
 * the start of one query. A caller must go on calling Tick while Holding() is true, or an ESC that
 * ended the text would stay hidden.
 */
#include "tools/line/TerminalIdentify.h"

namespace {

constexpr char ESCAPE = 0x1B;
constexpr unsigned char FIRST_PRINTABLE = 0x20, DELETE = 0x7F;

}  // namespace

namespace peihost {

IdentifyFilter::Result IdentifyFilter::Filter(std::string_view Text, Clock::time_point Now) {
  Result Out;
  if (Text.empty()) return Out;
  std::string Input = std::move(Held_);
  const bool WasHolding = !Input.empty();
  Held_.clear();
  Input.append(Text);
  size_t At = 0;
  while (At < Input.size()) {
    size_t Found = Input.find(IDENTIFY_QUERY.front(), At);
    if (Found == std::string::npos) {
      Out.Text.append(Input, At, std::string::npos);
      break;
    }
    Out.Text.append(Input, At, Found - At);
    std::string_view Rest = std::string_view(Input).substr(Found);
    if (Rest.substr(0, IDENTIFY_QUERY.size()) == IDENTIFY_QUERY) {
      // The offset counts in the cleaned text: "ab", a query and "cd" give "abcd" with the query
      // at 2.
      Out.Queries.push_back(Out.Text.size());
      At = Found + IDENTIFY_QUERY.size();
    } else if (Rest.size() < IDENTIFY_QUERY.size() &&
               IDENTIFY_QUERY.substr(0, Rest.size()) == Rest) {
      // The text ends in the start of a query: wait for what follows. A hold that
      // only grew keeps the time it began.
      if (!(WasHolding && Found == 0)) HeldSince_ = Now;
      Held_.assign(Rest);
      break;
    } else {
      // Only the ESC goes out and the search resumes right after it, so in ESC ESC [ c the query
      // at the second ESC is still found.
      Out.Text.push_back(Input[Found]);
      At = Found + 1;
    }
  }
  return Out;
}

IdentifyFilter::Result IdentifyFilter::Tick(Clock::time_point Now) {
  if (Held_.empty() || Now - HeldSince_ < HOLD) return {};
  return Finish();
}

IdentifyFilter::Result IdentifyFilter::Finish() {
  Result Out;
  Out.Text = std::move(Held_);
  Held_.clear();
  return Out;
}

std::string IdentifyResponder::Respond(size_t Queries, std::string_view Answer,
                                       std::string_view AfterFirst) {
  if (Queries == 0) return {};
  std::string Bytes(Answer);
  // The count goes up after the comparison, so AfterFirst goes with the first answer alone.
  Bytes.append(Answered_++ == 0 ? AfterFirst : IDENTIFY_ANSWER_TAIL);
  return Bytes;
}

std::string IdentifyAnswerText(std::string_view Bytes) {
  std::string Text;
  for (const char Byte : Bytes) {
    if (!Text.empty()) Text.push_back(' ');
    if (Byte == ESCAPE) {
      Text += "ESC";
    } else if ((unsigned char)Byte < FIRST_PRINTABLE) {
      // Adding '@' (0x40) gives the caret letter: 0x05 becomes ^E.
      Text += {'^', (char)(Byte + '@')};
    } else if ((unsigned char)Byte == DELETE) {
      Text += "^?";
    } else {
      Text.push_back(Byte);
    }
  }
  return Text;
}

}  // namespace peihost
