#include "tools/gdb/GdbConsoleText.h"

namespace peihost {

namespace {

// The prompt opens a line with a carriage return; what is printed next follows it
// on the same line. A prompt cut between two reads is whole once its line ends.
constexpr std::string_view PROMPT = "\r> ";

}  // namespace

void GdbConsoleText::Feed(std::string_view Text) {
  Pending_ += Text;
  for (size_t Prompt; (Prompt = Pending_.find(PROMPT)) != std::string::npos;)
    Pending_.erase(Prompt, PROMPT.size());
  for (size_t End; (End = Pending_.find('\n')) != std::string::npos;) {
    std::string Line = Pending_.substr(0, End);
    Pending_.erase(0, End + 1);
    while (!Line.empty() && Line.back() == '\r') Line.pop_back();
    Line_(Line);
  }
}

void GdbConsoleText::Flush() {
  if (!Pending_.empty()) Line_(Pending_);
  Pending_.clear();
}

}  // namespace peihost
