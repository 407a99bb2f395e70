// What the common entry's dispatcher hands on to: the service interrupt and the
// handling of every other vector.
#pragma once

#include "DebugAgentContext.h"
#include "SystemContext.h"

extern "C" {
// The port-80 watch first; then the remote host's notification when one is
// attached; then the console until it resumes the interrupted code.
VOID ExceptionHandler(DEBUG_AGENT_CONTEXT *Context, UINT32 Vector);
// 1: stop in the console; 0: resume. Only a trap of breakpoint slot 3 while a
// watch bit is set is filtered.
UINT8 Port80WatchFilter(EXCEPTION_RECORD *Record, const CHAR8 *Command, UINT32 Watch,
                        UINT32 BreakValue);
// Clears the command-line area, puts Text (at most 79 characters of it) there,
// records it in the history and runs it: ConsoleDispatch's result.
UINT8 RunCommandString(DEBUG_AGENT_CONTEXT *Context, const CHAR8 *Text);
// Vector 0x21 with the function number and five arguments; EFI_NOT_FOUND for any
// other vector.
UINT32 AgentService(EFI_SYSTEM_CONTEXT_IA32 *SystemContext, UINT32 Vector, UINT32 Function,
                    UINT32 A1, UINT32 A2, UINT32 A3, UINT32 A4, UINT32 A5);
}
