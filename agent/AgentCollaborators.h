// What the agent calls in the console and the diagnostics' boot-log markers.
// Until those parts are linked into the image these are their interfaces as the
// agent uses them; the agent's tests define stand-ins.
#pragma once

#include "DebugAgentContext.h"

extern "C" {
// console/: the prompt loop and the console output (its own format language:
// c, s, u, x, %; Arguments points at the first 4-byte slot).
VOID ConsoleRun(DEBUG_AGENT_CONTEXT *Context);
UINT32 ConsolePutString(const CHAR8 *Text);
UINT32 ConsolePrintV(const CHAR8 *Format, const UINT32 *Arguments);
UINT32 ConsolePrint(const CHAR8 *Format, ...);
VOID ConsoleHexDump(UINT32 Address, UINT32 Count);
// agent/ reports the console builds: the back-trace and a command line run as text.
VOID DumpStack(EXCEPTION_RECORD *Record, UINT8 MaxFrames);
UINT8 RunCommandString(DEBUG_AGENT_CONTEXT *Context, const CHAR8 *Text);
// diagnostics/: boot-log markers.
VOID BootLogState(VOID);
VOID BootLogIoValue(UINT32 Value);
VOID BootLogIoValueText(UINT32 Value, const CHAR8 *Text);
}
