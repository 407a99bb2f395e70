// The test agent of boot_sim_relocating_test (RelocatingAgent.cc).
#pragma once

#include "DebugAgentHook.h"

namespace boottest {

// The resident agent's block: its context followed by the IDT.
constexpr UINT32 AGENT_BLOCK_SIZE = 0x1398;

struct RelocatingAgentNotes {
  UINT8 *Block = nullptr;  // where the block is now
  UINT32 TopOffered = 0;   // the Top of hook code 0xE
};
RelocatingAgentNotes &AgentNotes();

// The marker the block holds at Offset.
UINT8 AgentMarkerByte(UINT32 Offset);

}  // namespace boottest
