// The one entry the core calls: start-up (codes 9 and 1) and the move to
// permanent memory (code 0xE).
#include "agent/core/DebugAgent.h"
#include "agent/entry/AgentEntry.h"
#include "platform/Processor.h"
#include "support/BaseMemory.h"

extern "C" {

VOID DebugAgentRelocate(AGENT_RELOCATION_RECORD *Record) {
  DEBUG_AGENT_CONTEXT *Old = DebugAgentGetContext();
  Record->Base = Record->Top - DEBUG_AGENT_BLOCK_SIZE;
  Record->Top = DEBUG_AGENT_BLOCK_SIZE;
  auto *Block = reinterpret_cast<DEBUG_AGENT_BLOCK *>((UINTN)Record->Base);
  CopyMem(&Block->Context, Old, DEBUG_AGENT_CONTEXT_SIZE);
  // From here on every lookup through the IDT register finds the new copy.
  DebugAgentIdtInit(&Block->ExceptionRecord);
  if (DebugFeatureFlagsTest(&Block->Context, DEBUG_FEATURE_BREAK_AFTER_MOVE)) {
    CpuBreakpoint();
  }
}

EFI_STATUS EFIAPI DebugAgentHook(UINT32 Code, VOID *Record, DEBUG_AGENT_CALLBACK Callback) {
  switch (Code) {
    case DEBUG_AGENT_HOOK_START:
    case DEBUG_AGENT_HOOK_START_ALTERNATE:
      return DebugAgentStart(static_cast<CORE_START_RECORD *>(Record), Callback);
    case DEBUG_AGENT_HOOK_RELOCATE:
      if (Record == nullptr) {
        CpuBreakpoint();
        return EFI_INVALID_PARAMETER;
      }
      DebugAgentRelocate(static_cast<AGENT_RELOCATION_RECORD *>(Record));
      return EFI_SUCCESS;
    default:
      CpuBreakpoint();
      return EFI_UNSUPPORTED;
  }
}

}  // extern "C"
