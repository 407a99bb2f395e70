// What the agent prints about a stop, through the console output: the register
// dump, the stack back-trace (each frame named by the image that holds it), the
// page-table walk of the pageinfo command.
#pragma once

#include "DebugAgentContext.h"
#include "SystemContext.h"

extern "C" {
VOID DumpRegisters(EXCEPTION_RECORD *Record);
// Follows the saved frame pointer; at most MaxFrames lines, then "[...]" when the
// limit was reached.
VOID DumpStack(EXCEPTION_RECORD *Record, UINT8 MaxFrames);
// pageinfo: a two-level 4 KiB walk of the saved CR3 for the parsed address; with
// a mode and DebugAccessAllowed, the present bit of its page-table entry changes.
BOOLEAN PageWalk(DEBUG_AGENT_CONTEXT *Context);
// The saved IA-32 state the record points at, or null when there is none.
EFI_SYSTEM_CONTEXT_IA32 *SavedIa32Context(EXCEPTION_RECORD *Record);
}
