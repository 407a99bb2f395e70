// The debug agent's start-up and the hook through which the core starts and moves
// it: the block in the start-up's own frame, its IDT, the handshake with a host.
#pragma once

#include "DebugAgentContext.h"
#include "DebugAgentHook.h"

extern "C" {
// Hook codes 9 and 1: the block in this frame, the IDT, the early set-up, the
// terminal and the handshake; then Callback(Record), which the core never returns
// from. A callback that does return gets the previous IDT back.
EFI_STATUS EFIAPI DebugAgentStart(CORE_START_RECORD *Record, DEBUG_AGENT_CALLBACK Callback);
// Clears the context, signs it, checks the unlock marker, sets the default
// feature flags and builds the IDT.
VOID DebugAgentContextInit(DEBUG_AGENT_BLOCK *Block);
// Exception is block + 0x1264: clears the exception record, the IDT and the
// recovery point, sets CR4.DE, fills the 34 gates and loads the IDT register.
VOID DebugAgentIdtInit(VOID *Exception);
// Hook code 0xE: the context copied just below Record->Top, a new IDT there.
VOID DebugAgentRelocate(AGENT_RELOCATION_RECORD *Record);
// The start-up's exchange with a terminal that answered with TerminalFlags.
VOID DebugAgentHandshake(DEBUG_AGENT_CONTEXT *Context, UINT8 TerminalFlags);
}
