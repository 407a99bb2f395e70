#include "Foundation/Core/Pei/PeiMain/PeiCore.h"
#include "platform/Processor.h"

// The image's entry from the reset-vector code. The agent sets itself up first and
// then calls back into the core, so the core runs as a callee of the agent's frame
// and the agent's block stays alive below it.
extern "C" EFI_STATUS EFIAPI _ModuleEntryPoint(EFI_PEI_STARTUP_DESCRIPTOR *StartupDescriptor) {
  CORE_START_RECORD Record;
  // First, so that the "PreMem" interval starts at the entry.
  ReadTimeStamp(&Record.EntryTime);
  Record.StartupDescriptor = StartupDescriptor;
  Record.SerialStartTime = 0;
  Record.SerialEndTime = 0;
  DebugAgentHook(DEBUG_AGENT_HOOK_START, &Record, PeiCoreStart);
  return EFI_SUCCESS;
}

extern "C" EFI_STATUS EFIAPI PeiCoreStart(CORE_START_RECORD *Record) {
  return PeiCoreMain(Record, nullptr);
}
