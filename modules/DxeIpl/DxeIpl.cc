#include "modules/DxeIpl/DxeIpl.h"

#include "Guids.h"
#include "modules/lib/PeimAgent.h"

namespace {

const EFI_DXE_IPL_PPI DxeIplPpi = {DxeIplHandOff};

const EFI_PEI_PPI_DESCRIPTOR DxeIplDescriptor = {
    EFI_PEI_PPI_DESCRIPTOR_PPI | EFI_PEI_PPI_DESCRIPTOR_TERMINATE_LIST, GuidPtr(gEfiDxeIplPpiGuid),
    const_cast<EFI_DXE_IPL_PPI *>(&DxeIplPpi)};

}  // namespace

extern "C" EFI_STATUS EFIAPI DxeIplEntry(EFI_FFS_FILE_HEADER *FileHeader,
                                         EFI_PEI_SERVICES **PeiServices) {
  (VOID) FileHeader;
  return (*PeiServices)
      ->InstallPpi(PeiServices, const_cast<EFI_PEI_PPI_DESCRIPTOR *>(&DxeIplDescriptor));
}

extern "C" EFI_STATUS EFIAPI DxeIplHandOff(EFI_DXE_IPL_PPI *This, EFI_PEI_SERVICES **PeiServices,
                                           VOID *HobList) {
  (VOID) This;
  // Through the agent, so that the console's bootlog keeps it with the rest of
  // what the boot printed there.
  PeimAgentPrint("dxe-ipl: hand-off with the HOB list at 0x%08x\n", HobList);
  const UINT8 ExitValue = DxeIplReport(PeiServices, HobList);
  // DXE does not exist: the run ends here whatever the report said.
  BoardDebugExit(ExitValue);
}
