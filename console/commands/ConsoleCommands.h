// The console's command table and the handlers it names. A line runs the first
// command whose whole name begins it (case-sensitive, so bootlogx runs bootlog);
// the command's parser must accept the line before its handler runs. Nothing here
// prints an error: a line that matches nothing, does not parse or is refused
// leaves everything as it was.
//
// What changes the machine or the agent's execution state needs DebugAccessAllowed
// (DebugAccessIsAllowed); go, the reports and the reads do not. The table says
// which lines need it, and the dispatcher refuses them on a locked image before
// the handler runs, so no handler asks.
#pragma once

#include "DebugAgentContext.h"

typedef BOOLEAN (*CONSOLE_COMMAND_HANDLER)(DEBUG_AGENT_CONTEXT *Context);
typedef BOOLEAN (*CONSOLE_COMMAND_PARSER)(CONSOLE_LINE *Line);

// Which of a command's lines need DebugAccessAllowed.
enum CONSOLE_ACCESS : UINT32 {
  CONSOLE_ACCESS_NONE,            // none: reads, reports, go, nvram clear
  CONSOLE_ACCESS_ALWAYS,          // every line: it changes the machine or the agent
  CONSOLE_ACCESS_TO_WRITE,        // a line with an '=' assignment (a read has none)
  CONSOLE_ACCESS_WITH_ARGUMENTS,  // a line with arguments (without, it only shows)
  // Every line runs: the handler shows what it reads either way and leaves out
  // only the change without access (smckey's header before its write, pageinfo's
  // walk with a mode).
  CONSOLE_ACCESS_PART_OF_IT,
};

struct CONSOLE_COMMAND {
  const CHAR8 *Name;
  CONSOLE_COMMAND_HANDLER Handler;  // its result is not used by the dispatcher
  CONSOLE_COMMAND_PARSER Parser;
  CONSOLE_ACCESS Access;
};

constexpr UINT32 CONSOLE_COMMAND_COUNT = 40;

// The frames of a back-trace: bt without a count, and the first stop's report.
constexpr UINT32 CONSOLE_BACKTRACE_FRAMES = 20;

extern "C" {
// The 40 commands in matching order, then an all-zero entry.
extern const CONSOLE_COMMAND ConsoleCommandTable[CONSOLE_COMMAND_COUNT + 1];

// Matches the command line and runs it: the parser's result for the matched
// command, 0 when nothing matched.
UINT8 ConsoleDispatch(DEBUG_AGENT_CONTEXT *Context);

// Access and dump commands.
BOOLEAN CommandByte(DEBUG_AGENT_CONTEXT *Context);
BOOLEAN CommandWord(DEBUG_AGENT_CONTEXT *Context);
BOOLEAN CommandDword(DEBUG_AGENT_CONTEXT *Context);
BOOLEAN CommandQword(DEBUG_AGENT_CONTEXT *Context);
BOOLEAN CommandPort(DEBUG_AGENT_CONTEXT *Context);
BOOLEAN CommandWport(DEBUG_AGENT_CONTEXT *Context);
BOOLEAN CommandDport(DEBUG_AGENT_CONTEXT *Context);
BOOLEAN CommandMsr(DEBUG_AGENT_CONTEXT *Context);
BOOLEAN CommandPci(DEBUG_AGENT_CONTEXT *Context);
BOOLEAN CommandDpci(DEBUG_AGENT_CONTEXT *Context);
BOOLEAN CommandRtc(DEBUG_AGENT_CONTEXT *Context);
BOOLEAN CommandHexdump(DEBUG_AGENT_CONTEXT *Context);
BOOLEAN CommandImageat(DEBUG_AGENT_CONTEXT *Context);

// Execution control and breakpoints. The pageinfo handler is PageWalk.
BOOLEAN CommandGo(DEBUG_AGENT_CONTEXT *Context);
BOOLEAN CommandIstep(DEBUG_AGENT_CONTEXT *Context);
BOOLEAN CommandUnroll(DEBUG_AGENT_CONTEXT *Context);
BOOLEAN CommandDxebreak(DEBUG_AGENT_CONTEXT *Context);
BOOLEAN CommandBr(DEBUG_AGENT_CONTEXT *Context);
BOOLEAN CommandEnable(DEBUG_AGENT_CONTEXT *Context);
BOOLEAN CommandDisable(DEBUG_AGENT_CONTEXT *Context);
BOOLEAN CommandRemove(DEBUG_AGENT_CONTEXT *Context);
BOOLEAN CommandPort80(DEBUG_AGENT_CONTEXT *Context);  // p80b, p80s and p80t
BOOLEAN CommandBt(DEBUG_AGENT_CONTEXT *Context);
BOOLEAN CommandState(DEBUG_AGENT_CONTEXT *Context);

// Platform and settings.
BOOLEAN CommandBootlog(DEBUG_AGENT_CONTEXT *Context);
BOOLEAN CommandDff(DEBUG_AGENT_CONTEXT *Context);
BOOLEAN CommandMemchannel(DEBUG_AGENT_CONTEXT *Context);
BOOLEAN CommandNmi(DEBUG_AGENT_CONTEXT *Context);
BOOLEAN CommandNvram(DEBUG_AGENT_CONTEXT *Context);
BOOLEAN CommandPeimemtest(DEBUG_AGENT_CONTEXT *Context);
BOOLEAN CommandReset(DEBUG_AGENT_CONTEXT *Context);
BOOLEAN CommandShutdown(DEBUG_AGENT_CONTEXT *Context);
BOOLEAN CommandRominfo(DEBUG_AGENT_CONTEXT *Context);
BOOLEAN CommandSerialnumber(DEBUG_AGENT_CONTEXT *Context);
BOOLEAN CommandSmckey(DEBUG_AGENT_CONTEXT *Context);
BOOLEAN CommandSmckeyinfo(DEBUG_AGENT_CONTEXT *Context);
BOOLEAN CommandTimestamp(DEBUG_AGENT_CONTEXT *Context);
}
