// A sub-command's words: its options and operands declared once, each with its
// help text (OptionsDeclaration, read by CLI11), and what the person gave
// (Options). The same declaration reads the words, prints the command's --help
// and its line in peihost --help, which the README's command list must match.
//
//   void CommandTermDeclare(OptionsDeclaration &Line) {
//     Line.About("a terminal on the firmware's serial line ...")
//         .Value("capture", "FILE", "append the console text to FILE")
//         .Operands("LINE", "the machine's serial line");
//   }
#pragma once

#include <map>
#include <set>
#include <string>
#include <vector>

namespace CLI {
class App;
class Option;
}  // namespace CLI

namespace peihost {

struct Options {
  std::map<std::string, std::string> Values;
  std::set<std::string> Flags;
  std::vector<std::string> Operands;
  // The words after the first operand of a command that takes a script, options
  // and all (OptionsDeclaration::Script).
  std::vector<std::string> Script;

  bool Has(const std::string &Name) const { return Values.count(Name) != 0; }
  bool Flag(const std::string &Name) const { return Flags.count(Name) != 0; }
  // The value of a required option; a UsageError naming it when it is missing.
  const std::string &Need(const std::string &Name) const;
  // A UsageError naming the first operand after the first Count.
  void AtMostOperands(size_t Count) const;
  // The option's value as a whole number of seconds up to a day, Otherwise when it
  // is not given; a UsageError for anything else.
  unsigned WholeSeconds(const std::string &Name, unsigned Otherwise) const;
};

class OptionsDeclaration {
 public:
  // Declares on Command, the CLI11 sub-command that Path ("run", "fv info") names.
  OptionsDeclaration(CLI::App &Command, std::string Path);
  OptionsDeclaration(const OptionsDeclaration &) = delete;
  OptionsDeclaration &operator=(const OptionsDeclaration &) = delete;

  // What the command does, for its --help and its entry in peihost --help.
  OptionsDeclaration &About(const std::string &Text);
  // Text --help shows after the options (the forms of a LINE, a command list),
  // each piece after the ones before.
  OptionsDeclaration &Notes(const std::string &Text);
  // --NAME META or --NAME=META, at most once.
  OptionsDeclaration &Value(const std::string &Name, const std::string &Meta,
                            const std::string &Help);
  // The same, and the command cannot go without it.
  OptionsDeclaration &Required(const std::string &Name, const std::string &Meta,
                               const std::string &Help);
  // --NAME alone.
  OptionsDeclaration &Flag(const std::string &Name, const std::string &Help);
  // The option just declared is the alternative to the one before it: the usage
  // shows them as [--break | --handshake KEYS].
  OptionsDeclaration &OrPrevious();
  // The words that are no option, shown as Synopsis in the usage ("LINE",
  // "(LINE | --image IMAGE)"); an option Synopsis names is not shown again.
  OptionsDeclaration &Operands(const std::string &Synopsis, const std::string &Help);
  // One operand, then every word after it is the command's script (Options::Script),
  // options too; shown as Synopsis.
  OptionsDeclaration &Script(const std::string &Synopsis, const std::string &Help);

  // What the person gave; a UsageError for a word that is no option of the command.
  Options Given() const;
  // "fv info [--layout FILE] [--base ADDRESS] IMAGE": the command's one-line usage.
  std::string Synopsis() const;
  // The command's entry in peihost --help: its usage, and what it does below it.
  std::string Entry() const;
  // The usage, what the command does, each option with its help, the notes.
  std::string Help() const;

 private:
  struct Declared {
    std::string Name;  // without the dashes
    std::string Meta;  // empty for a flag
    std::string Help;
    bool Required = false;
    bool OrPrevious = false;
    CLI::Option *Read = nullptr;
  };

  CLI::App &Command_;
  std::string Path_;
  std::string About_, Notes_;
  std::vector<Declared> Declared_;
  std::string OperandSynopsis_, OperandHelp_;
  CLI::Option *Operands_ = nullptr;
  std::vector<std::string> OperandWords_;  // CLI11 fills these as it reads
  std::string ScriptOperand_;
  bool Script_ = false;
};

// The one line that names what CLI11 found wrong in a command's words.
std::string OptionsErrorText(const std::string &LibraryText);

// --baud N, which the commands on the firmware's serial line take (run, term,
// log, debug, gdb): the line no faster than a board's at N baud, 8N1. A serial
// device is set to that rate; QEMU's socket is paced to it (PacedLine).
extern const char OPTION_BAUD[];
extern const char OPTION_BAUD_HELP[];
// Declares --baud N on the command.
void OptionsBaudDeclare(OptionsDeclaration &Line);
// The rate --baud gives; 0 when it is not given, a UsageError for no rate.
unsigned OptionsBaud(const Options &Given);

}  // namespace peihost
