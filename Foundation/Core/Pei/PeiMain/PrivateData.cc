#include "Foundation/Core/Pei/PeiMain/PeiCore.h"
#include "platform/Processor.h"

// A handle that does not lead to a record with the core's signature came from a
// caller that lost track of its PeiServices pointer. Break so that a developer sees
// it; if the agent resumes, a null answer makes the service refuse the call rather
// than write through whatever the handle pointed at.
PEI_CORE_PRIVATE_DATA *PeiCoreGetPrivate(EFI_PEI_SERVICES **PeiServices) {
  if (PeiServices == nullptr) {
    CpuBreakpoint();
    return nullptr;
  }
  auto *Private = reinterpret_cast<PEI_CORE_PRIVATE_DATA *>(
      reinterpret_cast<UINT8 *>(PeiServices) - offsetof(PEI_CORE_PRIVATE_DATA, Services));
  if (Private->Signature != PEI_CORE_SIGNATURE) {
    CpuBreakpoint();
    return nullptr;
  }
  return Private;
}
