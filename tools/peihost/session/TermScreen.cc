/*
 * Passes console bytes through in order and weaves two host additions into them. Take runs each
 * byte through a short hold that looks for the first prompt, while LineEnded reads each finished
 * line and gathers the stop which that prompt's note tells. The caller has to call Tick by
 * HoldDeadline and Finish at the end, or held bytes stay unseen until more text arrives.
 */
#include "tools/peihost/session/TermScreen.h"

#include "tools/symbols/FlashSymbols.h"

namespace peihost {

namespace {

constexpr std::string_view PROMPT = "\r> ";
// The prompt comes in one write: its bytes do not wait for each other longer.
constexpr std::chrono::milliseconds PROMPT_HOLD{100};
// A longer line is no frame line; what is kept of it is only its start.
constexpr size_t LINE_LIMIT = 256;

}  // namespace

TermScreen::TermScreen(const SymbolSources &Sources, const std::string &Image) {
  if (Sources.ModulesDir.empty()) return;
  Symbols_ = std::make_unique<MachineSymbols>(Sources);
  Console_ = std::make_unique<ConsoleSymbols>(*Symbols_);
  if (!Image.empty()) FlashSymbolsPlaceImageFile(*Symbols_, Image);
}

void TermScreen::LineEnded(std::string &Out) {
  // A new exception line drops the frames gathered so far, so the note tells the latest stop
  // before the prompt.
  if (std::optional<uint32_t> Vector = ConsoleExceptionLine(Line_)) Stop_ = {Vector, {}};
  if (Console_) {
    std::optional<ConsoleSymbol> Symbol = Console_->Line(Line_);
    if (Symbol && Symbol->Shown.Frame) Stop_.Frames.push_back(Symbol->Place);
    const std::string Note = Symbol ? Console_->Note(*Symbol) : "";
    if (!Note.empty() && (Line_.empty() || Line_.back() != '\r')) Out += CONSOLE_NOTE_MARK + Note;
  } else if (std::optional<ConsoleAddress> Shown = ConsoleAddressParse(Line_)) {
    if (Shown->Frame) Stop_.Frames.push_back(std::nullopt);
  }
  Line_.clear();
}

std::string TermScreen::Take(std::string_view Text, Clock::time_point Now) {
  std::string Out;
  for (char Byte : Text) {
    if (!Held_.empty()) {
      const std::string Next = Held_ + Byte;
      if (Next == PROMPT) {
        Out += "[peihost term: " + FirstStopWords(Stop_) + "]\n";
        StopTold_ = true;
        Held_.clear();
        Out += PROMPT;
        Line_ += PROMPT;
        continue;
      }
      // After "\r", a '>' still fits and is held too. A '\n' does not: the CR is released into Out
      // and Line_, and the '\n' then ends the line below.
      if (PROMPT.substr(0, Next.size()) == Next) {
        Held_ = Next;
        continue;
      }
      Out += Held_;
      Line_ += Held_;
      Held_.clear();
    }
    if (Byte == '\r' && !StopTold_) {
      Held_ = "\r";
      HeldSince_ = Now;
      continue;
    }
    if (Byte == '\n') {
      LineEnded(Out);
    } else if (Line_.size() < LINE_LIMIT) {
      Line_.push_back(Byte);
    }
    Out.push_back(Byte);
  }
  return Out;
}

std::optional<TermScreen::Clock::time_point> TermScreen::HoldDeadline() const {
  if (Held_.empty()) return std::nullopt;
  return HeldSince_ + PROMPT_HOLD;
}

std::string TermScreen::Tick(Clock::time_point Now) {
  if (Held_.empty() || Now < HeldSince_ + PROMPT_HOLD) return "";
  return Finish();
}

// Released bytes join Line_ as plain text, so a prompt whose rest comes too late passes without
// the note, and StopTold_ stays false for a later one.
std::string TermScreen::Finish() {
  std::string Out;
  Out.swap(Held_);
  Line_ += Out;
  return Out;
}

}  // namespace peihost
