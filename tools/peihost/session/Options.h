// Command-line words after the subcommand: "--name value" options, "--flag"
// switches and plain operands, checked against what the command accepts.
#pragma once

#include <map>
#include <set>
#include <string>
#include <vector>

namespace peihost {

struct Options {
  std::map<std::string, std::string> Values;
  std::set<std::string> Flags;
  std::vector<std::string> Operands;

  bool Has(const std::string &Name) const { return Values.count(Name) != 0; }
  // The value of a required option; a UsageError naming it when it is missing.
  const std::string &Need(const std::string &Name) const;
  // A UsageError naming the first operand after the first Count.
  void AtMostOperands(size_t Count) const;
  // The option's value as a whole number of seconds up to a day, Otherwise when it
  // is not given; a UsageError for anything else.
  unsigned WholeSeconds(const std::string &Name, unsigned Otherwise) const;
};

// ValueNames take a value, FlagNames do not; anything else starting with "--" is
// a UsageError, as is a repeated option.
Options OptionsParse(const std::vector<std::string> &Words, const std::set<std::string> &ValueNames,
                     const std::set<std::string> &FlagNames);

// --baud N, which the commands on the firmware's serial line take (run, term,
// log, debug, gdb): the line no faster than a board's at N baud, 8N1. A serial
// device is set to that rate; QEMU's socket is paced to it (PacedLine).
extern const char OPTION_BAUD[];
extern const char OPTION_BAUD_HELP[];
// The rate --baud gives; 0 when it is not given, a UsageError for no rate.
unsigned OptionsBaud(const Options &Given);

}  // namespace peihost
