// The console's 40 commands for a person: each one's forms and what it does, in
// the order they are explained (by concern, not the firmware's matching order).
// Term's Ctrl-] h lists them, and the README's table of commands is this list
// (ConsoleCommandListTest holds them together and against the firmware's table).
#pragma once

#include <cstddef>
#include <string>

namespace peihost {

struct ConsoleCommandHelp {
  const char *Name;
  const char *Forms;  // the console's notation: a, n, v numbers; [x] optional; a|b one of
  const char *Does;
};

constexpr size_t CONSOLE_COMMAND_HELP_COUNT = 40;
extern const ConsoleCommandHelp CONSOLE_COMMAND_HELP[CONSOLE_COMMAND_HELP_COUNT];

// One line a command, for a terminal (lines end in CR LF).
std::string ConsoleCommandHelpText();
// The README's table: a header, then one row a command.
std::string ConsoleCommandReadmeTable();

}  // namespace peihost
