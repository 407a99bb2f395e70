// The debug-unlock marker in the flash's last bytes, checked once when the block is
// built, and the test every state-changing command and request makes of it.
#include "agent/core/DebugAgent.h"
#include "platform/Mmio.h"

extern "C" {

VOID DebugAccessUnlock(DEBUG_AGENT_CONTEXT *Context) {
  const UINT32 Low = MmioRead32(DEBUG_UNLOCK_MARKER_ADDRESS);
  const UINT32 High = MmioRead32(DEBUG_UNLOCK_MARKER_ADDRESS + 4);
  if (Low == (UINT32)DEBUG_UNLOCK_VALUE && High == (UINT32)(DEBUG_UNLOCK_VALUE >> 32)) {
    Context->DebugAccessAllowed = 1;
  }
}

// Only the value the unlock writes opens access: other modules reach the block
// through its published address, and a stray byte there must not.
BOOLEAN DebugAccessIsAllowed(const DEBUG_AGENT_CONTEXT *Context) {
  return Context->DebugAccessAllowed == 1;
}

}  // extern "C"
