// The host's side of a boot for the boot benchmarks: a person's terminal on the
// line that answers each identify query of the agent at once and, if asked to,
// types a line at each new console prompt.
#pragma once

#include <string>

#include "tools/line/SerialClient.h"

inline const std::string CONSOLE_PROMPT = "\r> ";

struct TerminalAnswers {
  std::string AtPrompt;  // typed, with a CR, at each new prompt; nothing when empty
  size_t Queries = 0;    // identify queries answered so far
  size_t Prompts = 0;    // prompts seen so far

  // Answers what has arrived on Line since the last call.
  void Answer(peihost::SerialClient &Line);
};
