/*
 * Recounts matches in all the text received so far and replies only to those beyond the running
 * totals, so one split across reads is still answered once.
 */
#include "TerminalAnswers.h"

#include "tools/line/TerminalIdentify.h"

namespace {

size_t Count(const std::string &Text, std::string_view Part) {
  size_t Found = 0;
  for (size_t At = Text.find(Part); At != std::string::npos; At = Text.find(Part, At + 1)) {
    Found++;
  }
  return Found;
}

}  // namespace

void TerminalAnswers::Answer(peihost::SerialClient &Line) {
  for (const size_t Seen = Count(Line.Received(), peihost::IDENTIFY_QUERY); Queries < Seen;
       Queries++) {
    Line.Send(std::string(peihost::IDENTIFY_ANSWER_TERMINAL));
  }
  for (const size_t Seen = Count(Line.Received(), CONSOLE_PROMPT); Prompts < Seen; Prompts++) {
    // Prompts met while AtPrompt is empty still count, so setting it later answers only new ones.
    if (!AtPrompt.empty()) {
      Line.Send(AtPrompt + "\r");
    }
  }
}
