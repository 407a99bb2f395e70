// The debug agent's block as everything above the agent's core reaches it: found
// through the IDT register (the block, DEBUG_AGENT_BLOCK, holds the context and
// the IDT), its feature flags, and the one test of whether the unlock marker
// opened the state-changing commands and requests. The start-up that builds the
// block is the agent's entry (agent/entry/AgentEntry.h).
#pragma once

#include "DebugAgentContext.h"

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
DEBUG_AGENT_CONTEXT *DebugAgentGetContext(VOID);

// DebugAccessAllowed = 1 when the marker at DEBUG_UNLOCK_MARKER_ADDRESS holds
// the build's unlock value in both its words; otherwise it stays as it is.
VOID DebugAccessUnlock(DEBUG_AGENT_CONTEXT *Context);
// The one question every command and request that changes the machine or the
// agent asks: did the unlock marker match?
BOOLEAN DebugAccessIsAllowed(const DEBUG_AGENT_CONTEXT *Context);

UINT32 DebugFeatureFlagsDefault(VOID);
VOID ApplyDebugFeatureFlags(UINT32 Flags);
BOOLEAN DebugFeatureFlagsTest(const DEBUG_AGENT_CONTEXT *Context, UINT32 Mask);
}
