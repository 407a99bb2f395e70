// The subcommands of peihost. Each takes the words after its name and returns the
// process's exit status; errors are ToolErrors (UsageErrors for the words given),
// reported by main.
#pragma once

#include <string>
#include <vector>

namespace peihost {

using CommandWords = std::vector<std::string>;

int CommandFv(const CommandWords &Words);
int CommandRun(const CommandWords &Words);
int CommandTerm(const CommandWords &Words);
int CommandLog(const CommandWords &Words);
int CommandDebug(const CommandWords &Words);
int CommandGdb(const CommandWords &Words);
int CommandPerf(const CommandWords &Words);

// What peihost debug --help prints after its usage: the options' meaning, the
// line's forms and the commands.
std::string CommandDebugDetails();
// What peihost gdb --help prints after its usage: the options' meaning and the
// line's forms.
std::string CommandGdbDetails();
// What peihost perf --help prints after its usage: the sources and the outputs.
std::string CommandPerfDetails();

}  // namespace peihost
