// The subcommands of peihost. Each declares its words once, with their help
// (OptionsDeclaration), and runs on what the person gave, returning the process's
// exit status; errors are ToolErrors (UsageErrors for the words given), reported
// by main.
#pragma once

#include <string>

#include "tools/peihost/session/Options.h"
#include "tools/symbols/MachineSymbols.h"

namespace peihost {

void CommandFvBuildDeclare(OptionsDeclaration &Line);
int CommandFvBuild(const Options &Given);
void CommandFvInfoDeclare(OptionsDeclaration &Line);
int CommandFvInfo(const Options &Given);
void CommandRunDeclare(OptionsDeclaration &Line);
int CommandRun(const Options &Given);
void CommandTermDeclare(OptionsDeclaration &Line);
int CommandTerm(const Options &Given);
void CommandLogDeclare(OptionsDeclaration &Line);
int CommandLog(const Options &Given);
void CommandDebugDeclare(OptionsDeclaration &Line);
int CommandDebug(const Options &Given);
void CommandGdbDeclare(OptionsDeclaration &Line);
int CommandGdb(const Options &Given);
void CommandPerfDeclare(OptionsDeclaration &Line);
int CommandPerf(const Options &Given);

// Declares --modules DIR, the modules' ELF files; Use says what the command takes
// their symbols for ("for the names after the console's addresses").
void CommandSymbolsDeclare(OptionsDeclaration &Line, const std::string &Use);
// The modules' ELF files for the symbols a command shows: --modules DIR, or the
// folder the build puts them in; source files named from the tree peihost was
// built from.
SymbolSources CommandSymbolSources(const Options &Given);
// What run and term, whose screens are the same, take the symbols for.
constexpr const char TERM_SYMBOLS_USE[] =
    "for the function and source line the screen adds after each address a back-trace or "
    "imageat shows";

}  // namespace peihost
