#include "tools/peihost/session/Options.h"

#include <CLI/CLI.hpp>
#include <regex>

#include "tools/base/ToolError.h"

namespace peihost {

const std::string &Options::Need(const std::string &Name) const {
  auto Found = Values.find(Name);
  if (Found == Values.end()) throw UsageError("--" + Name + " is required");
  return Found->second;
}

void Options::AtMostOperands(size_t Count) const {
  if (Operands.size() > Count) throw UsageError("unexpected '" + Operands[Count] + "'");
}

unsigned Options::WholeSeconds(const std::string &Name, unsigned Otherwise) const {
  constexpr unsigned long DAY = 86400;
  auto Found = Values.find(Name);
  if (Found == Values.end()) return Otherwise;
  const std::string &Text = Found->second;
  if (Text.empty() || Text.size() > 6 ||
      Text.find_first_not_of("0123456789") != std::string::npos || std::stoul(Text) > DAY)
    throw UsageError("--" + Name + " '" + Text + "' is not a whole number of seconds up to a day");
  return (unsigned)std::stoul(Text);
}

const char OPTION_BAUD[] = "baud";
const char OPTION_BAUD_HELP[] =
    "the serial line no faster than a board's at N baud, 8N1 (ten bits a byte) both ways: a "
    "serial device is set to N, QEMU's socket is paced";

void OptionsBaudDeclare(OptionsDeclaration &Line) {
  Line.Value(OPTION_BAUD, "N", OPTION_BAUD_HELP);
}

unsigned OptionsBaud(const Options &Given) {
  constexpr unsigned long SLOWEST = 10, FASTEST = 10000000;
  auto Found = Given.Values.find(OPTION_BAUD);
  if (Found == Given.Values.end()) return 0;
  const std::string &Text = Found->second;
  if (Text.empty() || Text.size() > 8 ||
      Text.find_first_not_of("0123456789") != std::string::npos || std::stoul(Text) < SLOWEST ||
      std::stoul(Text) > FASTEST)
    throw UsageError("--baud '" + Text + "' is not a rate from 10 to 10000000 baud");
  return (unsigned)std::stoul(Text);
}

OptionsDeclaration::OptionsDeclaration(CLI::App &Command, std::string Path)
    : Command_(Command), Path_(std::move(Path)) {
  // Words that are no option are named by Given, in the tool's own words.
  Command_.allow_extras();
}

OptionsDeclaration &OptionsDeclaration::About(const std::string &Text) {
  About_ = Text;
  return *this;
}

OptionsDeclaration &OptionsDeclaration::Notes(const std::string &Text) {
  if (!Notes_.empty() && Notes_.back() != '\n') Notes_ += '\n';
  Notes_ += Text;
  return *this;
}

OptionsDeclaration &OptionsDeclaration::Value(const std::string &Name, const std::string &Meta,
                                              const std::string &Help) {
  Declared Option{Name, Meta, Help};
  Option.Read = Command_.add_option("--" + Name, Help)->type_name(Meta);
  Declared_.push_back(Option);
  return *this;
}

OptionsDeclaration &OptionsDeclaration::Required(const std::string &Name, const std::string &Meta,
                                                 const std::string &Help) {
  Value(Name, Meta, Help);
  Declared_.back().Required = true;
  return *this;
}

OptionsDeclaration &OptionsDeclaration::Flag(const std::string &Name, const std::string &Help) {
  Declared Option{Name, "", Help};
  Option.Read = Command_.add_flag("--" + Name, Help);
  Declared_.push_back(Option);
  return *this;
}

OptionsDeclaration &OptionsDeclaration::OrPrevious() {
  Declared_.back().OrPrevious = true;
  return *this;
}

OptionsDeclaration &OptionsDeclaration::Operands(const std::string &Synopsis,
                                                 const std::string &Help) {
  OperandSynopsis_ = Synopsis;
  OperandHelp_ = Help;
  Operands_ = Command_.add_option("operands", OperandWords_, Help);
  return *this;
}

OptionsDeclaration &OptionsDeclaration::Script(const std::string &Synopsis,
                                               const std::string &Help) {
  OperandSynopsis_ = Synopsis;
  OperandHelp_ = Help;
  // The first word that no option takes fills the operand; from the next one on,
  // CLI11 leaves every word to the script.
  Operands_ = Command_.add_option("operand", ScriptOperand_, Help);
  Command_.prefix_command();
  Script_ = true;
  return *this;
}

Options OptionsDeclaration::Given() const {
  Options Given;
  for (const Declared &Option : Declared_) {
    if (!Option.Read->count()) continue;
    if (Option.Meta.empty())
      Given.Flags.insert(Option.Name);
    else
      Given.Values[Option.Name] = Option.Read->results().front();
  }
  if (Script_ && Operands_->count()) Given.Operands = {ScriptOperand_};
  if (!Script_) Given.Operands = OperandWords_;
  std::vector<std::string> Left = Command_.remaining();
  // CLI11 keeps a "--" that ended the options among what is left.
  if (!Left.empty() && Left.front() == "--") Left.erase(Left.begin());
  if (Script_) {
    // No script's command starts with a dash: such a word is an option the
    // command does not have, given before the script.
    if (!Left.empty() && Left.front().size() > 1 && Left.front()[0] == '-')
      throw UsageError("unknown option " + Left.front());
    Given.Script = Left;
    Left.clear();
  }
  for (const std::string &Word : Left) {
    if (Word.size() > 1 && Word[0] == '-') throw UsageError("unknown option " + Word);
    throw UsageError("unexpected '" + Word + "'");
  }
  // Checked here rather than by CLI11, so that a mistyped option is named first.
  for (const Declared &Option : Declared_)
    if (Option.Required && !Given.Has(Option.Name))
      throw UsageError("--" + Option.Name + " is required");
  return Given;
}

std::string OptionsErrorText(const std::string &LibraryText) {
  // CLI11's words for the two mistakes people make most, said as the tool says
  // them elsewhere; anything else it names well enough itself.
  static const std::regex NoValue("^(--[A-Za-z0-9-]+): 1 required .* missing$");
  static const std::regex Twice("^(--[A-Za-z0-9-]+): At Most 1 required but received [0-9]+$");
  std::smatch Found;
  if (std::regex_match(LibraryText, Found, NoValue)) return Found[1].str() + " needs a value";
  if (std::regex_match(LibraryText, Found, Twice)) return Found[1].str() + " is given twice";
  return LibraryText;
}

}  // namespace peihost
