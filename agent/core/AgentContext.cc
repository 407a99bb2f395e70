// Finding the agent's block again from the IDT register: the IDT lies at a fixed
// distance after the block's start, wherever the block was built or moved to.
#include "agent/core/DebugAgent.h"
#include "platform/Processor.h"

extern "C" DEBUG_AGENT_CONTEXT *DebugAgentGetContext(VOID) {
  IA32_DESCRIPTOR Table;
  AsmReadIdtr(&Table);
  return reinterpret_cast<DEBUG_AGENT_CONTEXT *>((UINTN)(Table.Base - DEBUG_AGENT_IDT_OFFSET));
}
