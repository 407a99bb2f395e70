// The console's text as term shows it: the firmware's bytes, in order and as they
// came, with what the host adds put where it interleaves with none of them.
//   - After a line that shows a module address (a back-trace frame, imageat's
//     answer), before its line feed: "  # " and the function and source line.
//   - Before the session's first prompt, on a line of its own in brackets: why
//     the agent stopped, that go resumes, which key lists the commands. The
//     prompt's CR (and '>') wait for the rest of it until then, a moment at most.
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "tools/peihost/session/FirstStop.h"
#include "tools/symbols/ConsoleSymbols.h"

namespace peihost {

class TermScreen {
 public:
  using Clock = std::chrono::steady_clock;

  // No symbols when Sources has no modules folder; the modules of Image (a flash
  // image file the machine runs), if given, placed at once.
  explicit TermScreen(const SymbolSources &Sources, const std::string &Image = "");

  // Console text received at Now, as the screen shows it.
  std::string Take(std::string_view Text, Clock::time_point Now);
  // Held bytes whose wait has ended by Now.
  std::string Tick(Clock::time_point Now);
  // When the held bytes' wait ends; nullopt when none are held.
  std::optional<Clock::time_point> HoldDeadline() const;
  // What is still held, at the end of the text.
  std::string Finish();

 private:
  void LineEnded(std::string &Out);

  std::unique_ptr<MachineSymbols> Symbols_;
  std::unique_ptr<ConsoleSymbols> Console_;
  std::string Line_;  // since the last line feed, bounded
  ConsoleStop Stop_;
  bool StopTold_ = false;
  std::string Held_;  // "\r" or "\r>": perhaps the first prompt's start
  Clock::time_point HeldSince_;
};

}  // namespace peihost
