// The lines a person types at a prompt: on a terminal with line editing and
// history (libedit: the arrows, Ctrl-A and Ctrl-E, Backspace, up and down through
// the lines typed), as they come from a file or a pipe otherwise, without a
// prompt. A signal of the session ends the reading either way.
#pragma once

#include <cstdio>
#include <memory>
#include <optional>
#include <string>

#include "tools/peihost/session/PersonTerminal.h"

namespace peihost {

class PromptLines {
 public:
  // Shown: where the prompt and the line being edited show.
  PromptLines(const SessionSignals &Signals, std::string Prompt, FILE *Shown = stdout);
  ~PromptLines();
  PromptLines(const PromptLines &) = delete;
  PromptLines &operator=(const PromptLines &) = delete;

  // The next line without its line feed; nullopt at the end of the input (Ctrl-D
  // on a terminal) or once a signal has come.
  std::optional<std::string> Next();
  // The input ended, as opposed to a signal.
  bool Ended() const;
  // A person types the lines (the prompt is shown and they are edited).
  bool Person() const { return Editor_ != nullptr; }

 private:
  struct Editor;
  const SessionSignals &Signals_;
  SessionInputLines Piped_;
  std::unique_ptr<Editor> Editor_;
};

}  // namespace peihost
