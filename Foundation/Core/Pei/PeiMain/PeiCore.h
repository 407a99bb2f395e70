// The core's private record (PeiCorePrivateData.h) and the rule by which every
// service finds it: the PeiServices handle is the address of the record's
// Services field, and the signature sits one 32-bit word below it.
#pragma once

#include "DebugAgentHook.h"
#include "Hob.h"
#include "PeiCorePrivateData.h"
#include "PeiServices.h"
#include "Ppi/PlatformPpis.h"

// The one constant services table in the image; the core copies it on its first pass.
extern const EFI_PEI_SERVICES PeiServicesTemplate;

extern "C" EFI_STATUS EFIAPI _ModuleEntryPoint(EFI_PEI_STARTUP_DESCRIPTOR *StartupDescriptor);
extern "C" EFI_STATUS EFIAPI PeiCoreStart(CORE_START_RECORD *Record);
extern "C" EFI_STATUS EFIAPI PeiCoreMain(CORE_START_RECORD *Record,
                                         PEI_CORE_PRIVATE_DATA *OldCoreData);

// A handle that leads to no record: breaks into the debug agent and, if resumed,
// answers null so that the service refuses the call.
PEI_CORE_PRIVATE_DATA *PeiCoreBadHandle(VOID);

// The record behind a PeiServices handle, or PeiCoreBadHandle. Every service starts
// here, the PPI lookup many times a pass, so the sound case is inline.
inline PEI_CORE_PRIVATE_DATA *PeiCoreGetPrivate(EFI_PEI_SERVICES **PeiServices) {
  if (PeiServices == nullptr) {
    return PeiCoreBadHandle();
  }
  auto *Private = reinterpret_cast<PEI_CORE_PRIVATE_DATA *>(
      reinterpret_cast<UINT8 *>(PeiServices) - offsetof(PEI_CORE_PRIVATE_DATA, Services));
  return Private->Signature == PEI_CORE_SIGNATURE ? Private : PeiCoreBadHandle();
}

inline EFI_PEI_SERVICES **PeiCoreServicesHandle(PEI_CORE_PRIVATE_DATA *Private) {
  return &Private->Services;
}
