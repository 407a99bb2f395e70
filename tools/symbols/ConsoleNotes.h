// ConsoleNotes passes the console's text through as it comes and puts, before the
// end of each line that shows a module address (a back-trace frame, imageat), the
// function and source line it lies in, for a tool that shows the text as it is.
#pragma once

#include <string>
#include <string_view>

#include "tools/symbols/ConsoleSymbols.h"

namespace peihost {

class ConsoleNotes {
 public:
  explicit ConsoleNotes(MachineSymbols &Symbols) : Console_(Symbols) {}

  // Text with the notes of the lines that end in it; a line's start goes out at
  // once, so a prompt is not held back.
  std::string Take(std::string_view Text);

 private:
  ConsoleSymbols Console_;
  std::string Line_;  // the current line's start, up to LINE_LIMIT bytes
};

}  // namespace peihost
