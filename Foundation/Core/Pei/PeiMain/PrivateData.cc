#include "Foundation/Core/Pei/PeiMain/PeiCore.h"
#include "platform/Processor.h"

// A handle that does not lead to a record with the core's signature came from a
// caller that lost track of its PeiServices pointer. Break so that a developer sees
// it; if the agent resumes, a null answer makes the service refuse the call rather
// than write through whatever the handle pointed at.
PEI_CORE_PRIVATE_DATA *PeiCoreBadHandle(VOID) {
  CpuBreakpoint();
  return nullptr;
}
