// The debug agent's start-up, its block and the hook through which the core starts
// and moves it. The block (DEBUG_AGENT_BLOCK) holds the context and the IDT; code
// running inside an exception or a service call finds it through the IDT register.
#pragma once

#include "DebugAgentContext.h"
#include "DebugAgentHook.h"

// The flash's last bytes hold the debug-unlock marker: a match with the build's
// unlock value opens the state-changing commands.
constexpr UINT32 DEBUG_UNLOCK_MARKER_ADDRESS = 0xFFFFFF80;
constexpr UINT64 DEBUG_UNLOCK_VALUE = PEI_DEBUG_UNLOCK_VALUE;

// Feature-flag defaults: with the chipset's register at 0xFED1FF02 on a part the
// LPC bridge identifies, and without.
constexpr UINT32 DEBUG_FEATURE_DEFAULT_CHIPSET =
    DEBUG_FEATURE_SILICON_DEBUG | DEBUG_FEATURE_CHIPSET_BIT;
constexpr UINT32 DEBUG_FEATURE_DEFAULT = DEBUG_FEATURE_SILICON_DEBUG;
constexpr UINT32 DEBUG_FEATURE_CHIPSET_ID_BITS = 0x9CC08086;  // every bit set in the bridge's ID
constexpr UINT32 CHIPSET_REGISTER_ADDRESS = 0xFED1FF02;
constexpr UINT32 MSR_DEBUG_INTERFACE = 0xC80;
constexpr UINT64 DEBUG_INTERFACE_ENABLE = 1;
constexpr UINT64 DEBUG_INTERFACE_LOCK = 1u << 30;
constexpr UINT32 CPUID_1_ECX_SILICON_DEBUG = 1u << 11;
constexpr UINT8 SMC_NACK_VALUE = 0x0A;

// Host commands of the start-up handshake.
constexpr UINT8 HOST_COMMAND_BREAK = 'p';
constexpr UINT8 HOST_COMMAND_PHASE = 'd';
constexpr UINT8 HOST_COMMAND_O = 'o';
constexpr UINT8 HOST_COMMAND_R = 'r';
constexpr UINT8 CMOS_HOST_COMMAND = 0xAC;       // a command left for the next start-up
constexpr UINT8 CMOS_HOST_COMMAND_KEPT = 0x3D;  // where 'o' and 'r' are kept
constexpr UINT8 HOST_COMMAND_REFUSED = 0x07;    // BEL for each further command

// The recovery point lies 4-byte aligned at 0x1380 of a 4-byte aligned block,
// whatever the packed record's own alignment says.
inline JUMP_BUFFER *DebugAgentRecoveryPoint(DEBUG_AGENT_BLOCK *Block) {
  return reinterpret_cast<JUMP_BUFFER *>(reinterpret_cast<UINT8 *>(Block) +
                                         offsetof(DEBUG_AGENT_BLOCK, RecoveryPoint));
}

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
DEBUG_AGENT_CONTEXT *DebugAgentGetContext(VOID);
// Hook code 0xE: the context copied just below Record->Top, a new IDT there.
VOID DebugAgentRelocate(AGENT_RELOCATION_RECORD *Record);
// The start-up's exchange with a terminal that answered with TerminalFlags.
VOID DebugAgentHandshake(DEBUG_AGENT_CONTEXT *Context, UINT8 TerminalFlags);

UINT32 DebugFeatureFlagsDefault(VOID);
VOID ApplyDebugFeatureFlags(UINT32 Flags);
BOOLEAN DebugFeatureFlagsTest(const DEBUG_AGENT_CONTEXT *Context, UINT32 Mask);
}
