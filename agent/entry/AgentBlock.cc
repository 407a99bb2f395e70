// The agent block: its initial state and its IDT, whose gates point at the entry
// stubs.
#include "agent/core/DebugAgent.h"
#include "agent/entry/AgentEntry.h"
#include "agent/entry/ExceptionStubs.h"
#include "platform/Processor.h"
#include "support/BaseMemory.h"

extern "C" {

VOID DebugAgentContextInit(DEBUG_AGENT_BLOCK *Block) {
  DEBUG_AGENT_CONTEXT *Context = &Block->Context;
  FillMem(Context, sizeof(*Context), 0);
  Context->Signature = DEBUG_AGENT_SIGNATURE;
  Context->HeaderValue = DEBUG_AGENT_HEADER_VALUE;
  DebugAccessUnlock(Context);
  Context->DebugFeatureFlags = DebugFeatureFlagsDefault();
  DebugAgentIdtInit(&Block->ExceptionRecord);
}

VOID DebugAgentIdtInit(VOID *Exception) {
  auto *Block = reinterpret_cast<DEBUG_AGENT_BLOCK *>(static_cast<UINT8 *>(Exception) -
                                                      offsetof(DEBUG_AGENT_BLOCK, ExceptionRecord));
  FillMem(Exception, DEBUG_AGENT_BLOCK_SIZE - DEBUG_AGENT_CONTEXT_SIZE, 0);
  AsmEnableDebugExtensions();
  Block->ExceptionRecord.Architecture = EXCEPTION_ARCHITECTURE_IA32;
  const UINT32 StubBase = (UINT32)(UINTN)ExceptionEntryStubs;
  for (UINT32 Vector = 0; Vector < DEBUG_AGENT_IDT_VECTORS; Vector++) {
    const UINT32 Handler = ExceptionStubAddress(StubBase, Vector);
    Block->Idt[Vector] = {(UINT16)Handler, FLAT_CODE_SELECTOR, INTERRUPT_GATE_ATTRIBUTES,
                          (UINT16)(Handler >> 16)};
  }
  IA32_DESCRIPTOR Table;
  Table.Limit = DEBUG_AGENT_IDT_LIMIT;
  Table.Base = (UINT32)(UINTN)Block->Idt;
  AsmWriteIdtr(&Table);
}

}  // extern "C"
