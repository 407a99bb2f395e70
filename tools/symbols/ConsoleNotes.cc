#include "tools/symbols/ConsoleNotes.h"

namespace peihost {

namespace {

// A longer line is no frame line; what is kept of it is only its start.
constexpr size_t LINE_LIMIT = 256;

}  // namespace

std::string ConsoleNotes::Take(std::string_view Text) {
  std::string Out;
  for (char Byte : Text) {
    if (Byte == '\n') {
      // After a carriage return the note would overwrite the line's start.
      if (std::optional<ConsoleSymbol> Shown = Console_.Line(Line_))
        if (const std::string Note = Console_.Note(*Shown);
            !Note.empty() && (Line_.empty() || Line_.back() != '\r'))
          Out += CONSOLE_NOTE_MARK + Note;
      Line_.clear();
    } else if (Line_.size() < LINE_LIMIT) {
      Line_.push_back(Byte);
    }
    Out.push_back(Byte);
  }
  return Out;
}

}  // namespace peihost
