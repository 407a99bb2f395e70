// A command's usage and --help, from the one declaration of its words.
#include <sstream>

#include "tools/peihost/session/Options.h"

namespace peihost {

namespace {

constexpr size_t TEXT_WIDTH = 80;
constexpr size_t HELP_COLUMN = 30;

// Text's words in lines of at most TEXT_WIDTH characters, each after Indent
// spaces (the first after First spaces), every line ended.
std::string Wrapped(const std::string &Text, size_t Indent, size_t First) {
  // Reading word by word folds line feeds and runs of spaces in Text into single spaces.
  std::istringstream Words(Text);
  std::string Out, Line(First, ' ');
  // Empty is the length of a line that holds only its indent. A word is never broken: one too long
  // for the width stands on a line of its own, and no blank line is put before it.
  size_t Empty = First;
  for (std::string Word; Words >> Word;) {
    if (Line.size() > Empty && Line.size() + 1 + Word.size() > TEXT_WIDTH) {
      Out += Line + "\n";
      Line.assign(Indent, ' ');
      Empty = Indent;
    }
    if (Line.size() > Empty) Line += ' ';
    Line += Word;
  }
  if (Line.size() > Empty) Out += Line + "\n";
  return Out;
}

}  // namespace

std::string OptionsDeclaration::Synopsis() const {
  std::string Text = Path_;
  for (size_t At = 0; At < Declared_.size(); At++) {
    const Declared &Option = Declared_[At];
    const std::string Shown = "--" + Option.Name + (Option.Meta.empty() ? "" : " " + Option.Meta);
    // The operand synopsis already shows this option, as "(LINE | --image IMAGE)" does for
    // --image.
    if (OperandSynopsis_.find("--" + Option.Name) != std::string::npos) continue;
    // The closing bracket waits while the next option is an alternative: --break gives "
    // [--break", then --handshake adds " | --handshake KEYS" and the "]".
    const bool Joined = At + 1 < Declared_.size() && Declared_[At + 1].OrPrevious;
    if (Option.OrPrevious)
      Text += " | " + Shown;
    else
      Text += Option.Required ? " " + Shown : " [" + Shown;
    if (!Joined && !Option.Required) Text += "]";
  }
  if (!OperandSynopsis_.empty()) Text += " " + OperandSynopsis_;
  return Text;
}

std::string OptionsDeclaration::Entry() const {
  return "    " + Synopsis() + "\n" + Wrapped(About_, 8, 8);
}

std::string OptionsDeclaration::Help() const {
  std::string Text = Wrapped("usage: peihost " + Synopsis(), 8, 0);
  Text += Wrapped(About_, 8, 8);
  Text += "\noptions:\n";
  auto Entry = [&Text](const std::string &Shown, const std::string &Help) {
    std::string Line = "    " + Shown;
    // Two spaces must remain before the help column: 24 characters of Shown make 4 + 24 + 2 = 30
    // and fit, 25 push the help onto the next line.
    if (Line.size() + 2 > HELP_COLUMN) {
      Text += Line + "\n";
      Line.clear();
    }
    Line.resize(HELP_COLUMN, ' ');
    // Line already fills the first 30 columns, so the same number of indent spaces is cut from
    // Wrap. Help needs at least one word: Wrapped returns an empty string otherwise, and substr
    // throws past its end.
    std::string Wrap = Wrapped(Help, HELP_COLUMN, HELP_COLUMN);
    Text += Line + Wrap.substr(HELP_COLUMN);
  };
  if (!OperandSynopsis_.empty() && !OperandHelp_.empty()) Entry(OperandSynopsis_, OperandHelp_);
  for (const Declared &Option : Declared_)
    Entry("--" + Option.Name + (Option.Meta.empty() ? "" : " " + Option.Meta), Option.Help);
  Entry("-h, --help", "print this usage and exit");
  // The notes are not wrapped, so that their own line breaks stay.
  if (!Notes_.empty()) Text += "\n" + Notes_ + (Notes_.back() == '\n' ? "" : "\n");
  return Text;
}

}  // namespace peihost
