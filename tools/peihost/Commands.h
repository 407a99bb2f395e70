// The subcommands of peihost. Each takes the words after its name and returns the
// process's exit status; errors are ToolErrors (UsageErrors for the words given),
// reported by main.
#pragma once

#include <string>
#include <vector>

#include "tools/peihost/session/Options.h"
#include "tools/symbols/MachineSymbols.h"

namespace peihost {

using CommandWords = std::vector<std::string>;

int CommandFv(const CommandWords &Words);
int CommandRun(const CommandWords &Words);
int CommandTerm(const CommandWords &Words);
int CommandLog(const CommandWords &Words);
int CommandDebug(const CommandWords &Words);
int CommandGdb(const CommandWords &Words);
int CommandPerf(const CommandWords &Words);

// The modules' ELF files for the symbols a command shows: --modules DIR, or the
// folder the build puts them in; source files named from the tree peihost was
// built from.
SymbolSources CommandSymbolSources(const Options &Given);

// What peihost debug --help prints after its usage: the options' meaning, the
// line's forms and the commands.
std::string CommandDebugDetails();
// What peihost gdb --help prints after its usage: the options' meaning and the
// line's forms.
std::string CommandGdbDetails();
// What peihost perf --help prints after its usage: the sources and the outputs.
std::string CommandPerfDetails();

}  // namespace peihost
