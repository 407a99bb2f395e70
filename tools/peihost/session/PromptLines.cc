#include "tools/peihost/session/PromptLines.h"

#include <errno.h>
#include <histedit.h>
#include <poll.h>
#include <unistd.h>

#include <cstring>

#include "tools/base/ToolError.h"

namespace peihost {

namespace {

constexpr int HISTORY_LINES = 500;

}  // namespace

struct PromptLines::Editor {
  const SessionSignals &Signals;
  std::string Prompt;
  EditLine *Line = nullptr;
  History *Typed = nullptr;
  bool Ended = false;

  Editor(const SessionSignals &Signals, std::string Prompt, FILE *Shown)
      : Signals(Signals), Prompt(std::move(Prompt)) {
    Line = el_init("peihost", stdin, Shown, stderr);
    Typed = history_init();
    if (!Line || !Typed) throw ToolError("the prompt's line editor cannot start");
    HistEvent Event;
    history(Typed, &Event, H_SETSIZE, HISTORY_LINES);
    el_set(Line, EL_CLIENTDATA, this);
    el_set(Line, EL_EDITOR, "emacs");
    el_set(Line, EL_HIST, history, Typed);
    el_set(Line, EL_PROMPT, &Editor::ShowPrompt);
    el_set(Line, EL_GETCFN, &Editor::ReadKey);
  }
  ~Editor() {
    if (Line) el_end(Line);
    if (Typed) history_end(Typed);
  }

  static Editor *Of(EditLine *Line) {
    void *Data = nullptr;
    el_get(Line, EL_CLIENTDATA, &Data);
    return static_cast<Editor *>(Data);
  }
  static char *ShowPrompt(EditLine *Line) { return Of(Line)->Prompt.data(); }

  // One key, read while watching the session's signals: 1 with the key, 0 at the
  // end of the input, -1 once a signal has come (the editor then gives up the line).
  static int ReadKey(EditLine *Line, wchar_t *Key) {
    Editor *Self = Of(Line);
    while (true) {
      if (Self->Signals.Caught()) return -1;
      pollfd Wait[2] = {{STDIN_FILENO, POLLIN, 0}, {Self->Signals.Descriptor(), POLLIN, 0}};
      if (poll(Wait, 2, -1) < 0 && errno != EINTR) return -1;
      if (Self->Signals.Caught()) return -1;
      if (!Wait[0].revents) continue;
      unsigned char Byte;
      const ssize_t Got = read(STDIN_FILENO, &Byte, 1);
      if (Got < 0 && (errno == EINTR || errno == EAGAIN)) continue;
      if (Got <= 0) {
        Self->Ended = true;
        return 0;
      }
      *Key = Byte;
      return 1;
    }
  }

  std::optional<std::string> Next() {
    // The editor's mode before the prompt shows: el_gets writes the prompt first,
    // and a key typed in between is the terminal's own (a Ctrl-D its end of file,
    // which the editor then never reads). el_gets leaves the mode as it ends.
    el_set(Line, EL_PREP_TERM, 1);
    int Count = 0;
    const char *Text = el_gets(Line, &Count);
    if (!Text || Count <= 0) {
      // Ctrl-D on an empty line ends the input as its end does.
      if (!Signals.Caught()) Ended = true;
      return std::nullopt;
    }
    std::string Typed(Text, (size_t)Count);
    while (!Typed.empty() && (Typed.back() == '\n' || Typed.back() == '\r')) Typed.pop_back();
    if (Typed.find_first_not_of(" \t") != std::string::npos) {
      HistEvent Event;
      history(this->Typed, &Event, H_ENTER, Typed.c_str());
    }
    return Typed;
  }
};

PromptLines::PromptLines(const SessionSignals &Signals, std::string Prompt, FILE *Shown)
    : Signals_(Signals), Piped_(Signals) {
  if (isatty(STDIN_FILENO)) Editor_ = std::make_unique<Editor>(Signals, std::move(Prompt), Shown);
}

PromptLines::~PromptLines() = default;

std::optional<std::string> PromptLines::Next() { return Editor_ ? Editor_->Next() : Piped_.Next(); }

bool PromptLines::Ended() const { return Editor_ ? Editor_->Ended : Piped_.Ended(); }

}  // namespace peihost
