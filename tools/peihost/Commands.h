// The subcommands of peihost. Each declares its words once, with their help
// (OptionsDeclaration), and runs on what the person gave, returning the process's
// exit status; errors are ToolErrors (UsageErrors for the words given), reported
// by main.
#pragma once

#include "tools/peihost/session/Options.h"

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

}  // namespace peihost
