// A test debug agent that moves as the resident agent will: at start-up it keeps
// a block of the agent's size in its own frame, filled with a marker, and calls the
// core; at hook code 0xE it copies the block to just below the Top it is given and
// answers with the new base and the size it took.
#include "tests/boot/sim/RelocatingAgent.h"

#include <cstring>

#include "platform/Processor.h"

namespace boottest {

RelocatingAgentNotes &AgentNotes() {
  static RelocatingAgentNotes Instance;
  return Instance;
}

UINT8 AgentMarkerByte(UINT32 Offset) { return (UINT8)(0xA5 ^ (Offset * 7)); }

}  // namespace boottest

using boottest::AgentNotes;

extern "C" EFI_STATUS EFIAPI DebugAgentHook(UINT32 Code, VOID *Record,
                                            DEBUG_AGENT_CALLBACK Callback) {
  switch (Code) {
    case DEBUG_AGENT_HOOK_START: {
      alignas(16) UINT8 Block[boottest::AGENT_BLOCK_SIZE];
      for (UINT32 Offset = 0; Offset < sizeof(Block); Offset++) {
        Block[Offset] = boottest::AgentMarkerByte(Offset);
      }
      AgentNotes().Block = Block;
      auto *Start = static_cast<CORE_START_RECORD *>(Record);
      ReadTimeStamp(&Start->SerialStartTime);
      ReadTimeStamp(&Start->SerialEndTime);
      return Callback(Start);
    }
    case DEBUG_AGENT_HOOK_RELOCATE: {
      auto *Relocation = static_cast<AGENT_RELOCATION_RECORD *>(Record);
      AgentNotes().TopOffered = Relocation->Top;
      const UINT32 Base = Relocation->Top - boottest::AGENT_BLOCK_SIZE;
      std::memcpy((VOID *)(UINTN)Base, AgentNotes().Block, boottest::AGENT_BLOCK_SIZE);
      AgentNotes().Block = (UINT8 *)(UINTN)Base;
      Relocation->Base = Base;
      Relocation->Top = boottest::AGENT_BLOCK_SIZE;
      return EFI_SUCCESS;
    }
    default:
      CpuBreakpoint();
      return EFI_UNSUPPORTED;
  }
}
