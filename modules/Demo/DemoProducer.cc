#include "modules/Demo/DemoProducer.h"

#include "Board.h"
#include "DemoPpiGuid.h"
#include "ModuleExits.h"
#include "modules/Demo/DemoPpi.h"
#include "modules/lib/PeimAgent.h"

namespace {

constexpr CHAR8 DEMO_PRODUCER_NAME[] = "demo-producer";
constexpr UINT32 DEMO_PRODUCER_POOL_BLOCKS = 3;
constexpr UINT32 DEMO_PRODUCER_POOL_BYTES =
    sizeof(EFI_PEI_PPI_DESCRIPTOR) + sizeof(EFI_GUID) + sizeof(DEMO_PPI);

UINT32 Slot(const VOID *Pointer) { return (UINT32)(UINTN)Pointer; }

}  // namespace

VOID DemoProducerAnnounce(const EFI_PEI_PPI_DESCRIPTOR *Installed) {
  PeimAgentDebug(PEIM_DEBUG_INFO,
                 "%a: PPI %g built in temporary memory: descriptor 0x%08x, interface 0x%08x\n",
                 DEMO_PRODUCER_NAME, Installed->Guid, Installed, Installed->Ppi);
  const UINT32 Arguments[] = {Slot(DEMO_PRODUCER_NAME), DEMO_PRODUCER_POOL_BLOCKS,
                              DEMO_PRODUCER_POOL_BYTES};
  PeimAgentReportDebugCode(PEIM_DEBUG_VALUE, PEIM_DEBUG_INFO,
                           "%a: the PPI takes %d pool blocks, %d bytes\n", Arguments,
                           sizeof(Arguments) / sizeof(Arguments[0]));
}

DEMO_RESULT DemoProducerInstall(EFI_PEI_SERVICES **PeiServices,
                                EFI_PEI_PPI_DESCRIPTOR **Installed) {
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

  Services->CopyMem(Guid, &gDemoPpiGuid, sizeof(EFI_GUID));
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
  if (Installed != nullptr) {
    *Installed = Entry;
  }
  return DEMO_PASSED;
}

extern "C" EFI_STATUS EFIAPI DemoProducerEntry(EFI_FFS_FILE_HEADER *FileHeader,
                                               EFI_PEI_SERVICES **PeiServices) {
  (VOID) FileHeader;
  EFI_PEI_PPI_DESCRIPTOR *Installed = nullptr;
  const DEMO_RESULT Result = DemoProducerInstall(PeiServices, &Installed);
  if (Result.Problem != nullptr) {
    DemoFail(DEMO_PRODUCER_NAME, Result);
  }
  DemoProducerAnnounce(Installed);
  return EFI_SUCCESS;
}
