// Hook codes 9 and 1: the agent's start-up. The block lives in this function's
// frame; the core's main function runs as a callee of it and never returns, so
// the block stays alive in temporary memory below the core's frames.
#include "agent/core/DebugAgent.h"
#include "agent/entry/AgentEntry.h"
#include "agent/transport/SerialTransport.h"
#include "platform/AgentServiceCall.h"
#include "platform/Processor.h"
#include "platform/chipset/CpuModel.h"
#include "platform/chipset/PlatformEarlyInit.h"

extern "C" EFI_STATUS EFIAPI DebugAgentStart(CORE_START_RECORD *Record,
                                             DEBUG_AGENT_CALLBACK Callback) {
  alignas(16) DEBUG_AGENT_BLOCK Block;
  UINT8 TerminalFlags = 0;
  IA32_DESCRIPTOR Previous;
  AsmReadIdtr(&Previous);

  DebugAgentContextInit(&Block);
  DEBUG_AGENT_CONTEXT *Context = &Block.Context;
  // The port-80 watch is armed before anything else runs.
  AgentServiceCall(AGENT_SERVICE_PORT80_WATCH_START, 0, 0, 0, 0, 0);
  PlatformEarlyInit();
  ApplyDebugFeatureFlags(Context->DebugFeatureFlags);

  if (Record != nullptr) {
    ReadTimeStamp(&Record->SerialStartTime);
  }
  Context->TerminalPresent = SerialDetect(&TerminalFlags, SERIAL_PROBE_STARTUP);
  if (Record != nullptr) {
    ReadTimeStamp(&Record->SerialEndTime);
  }
  if (Context->TerminalPresent != 0) {
    DebugAgentHandshake(Context, TerminalFlags);
  }
  if (TestAndSetMtrrMarker()) {
    CpuBreakpoint();
  }

  if (Callback == nullptr) {
    CpuBreakpoint();
    return EFI_INVALID_PARAMETER;
  }
  EFI_STATUS Status = Callback(Record);
  // The block must outlive the call: no tail call may reuse this frame.
  __asm__ __volatile__("" : : "r"(&Block) : "memory");
  // A callback that returns leaves the block behind with this frame; an IDT that
  // still pointed into it would send the next exception through dead memory.
  IA32_DESCRIPTOR Current;
  AsmReadIdtr(&Current);
  if (Current.Base == (UINT32)(UINTN)Block.Idt) {
    AsmWriteIdtr(&Previous);
  }
  return Status;
}
