#include "boards/q35/Demo/DemoProducer.h"

#include "Q35FlashMap.h"
#include "boards/q35/Demo/DemoPpi.h"
#include "boards/q35/lib/BoardDebugExit.h"

DEMO_RESULT DemoProducerInstall(EFI_PEI_SERVICES **PeiServices) {
  EFI_PEI_SERVICES *Services = *PeiServices;
  VOID *Descriptor = nullptr;
  VOID *Guid = nullptr;
  VOID *Interface = nullptr;
  if (Services->AllocatePool(PeiServices, sizeof(EFI_PEI_PPI_DESCRIPTOR), &Descriptor) !=
          EFI_SUCCESS ||
      Services->AllocatePool(PeiServices, sizeof(EFI_GUID), &Guid) != EFI_SUCCESS ||
      Services->AllocatePool(PeiServices, sizeof(DEMO_PPI), &Interface) != EFI_SUCCESS) {
    return {DEMO_EXIT_PRODUCER_POOL, "AllocatePool refused"};
  }

  Services->CopyMem(Guid, &gQ35DemoPpiGuid, sizeof(EFI_GUID));
  auto *Ppi = static_cast<DEMO_PPI *>(Interface);
  Ppi->Signature = DEMO_PPI_SIGNATURE;
  DemoPatternFill(Ppi->Words, DEMO_PPI_WORDS, DEMO_SEED_PPI);
  auto *Entry = static_cast<EFI_PEI_PPI_DESCRIPTOR *>(Descriptor);
  Entry->Flags = EFI_PEI_PPI_DESCRIPTOR_PPI | EFI_PEI_PPI_DESCRIPTOR_TERMINATE_LIST;
  Entry->Guid = static_cast<EFI_GUID *>(Guid);
  Entry->Ppi = Ppi;

  if (Services->InstallPpi(PeiServices, Entry) != EFI_SUCCESS) {
    return {DEMO_EXIT_PRODUCER_INSTALL, "InstallPpi refused"};
  }
  return DEMO_PASSED;
}

extern "C" EFI_STATUS EFIAPI DemoProducerEntry(EFI_FFS_FILE_HEADER *FileHeader,
                                               EFI_PEI_SERVICES **PeiServices) {
  (VOID) FileHeader;
  const DEMO_RESULT Result = DemoProducerInstall(PeiServices);
  if (Result.Problem != nullptr) {
    DemoFail("demo-producer", Result);
  }
  return EFI_SUCCESS;
}
