#include "boards/q35/DxeIpl/DxeIpl.h"

#include "Guids.h"
#include "platform/PortIo.h"
#include "platform/Processor.h"

namespace {

const EFI_DXE_IPL_PPI DxeIplPpi = {DxeIplHandOff};

const EFI_PEI_PPI_DESCRIPTOR DxeIplDescriptor = {
    EFI_PEI_PPI_DESCRIPTOR_PPI | EFI_PEI_PPI_DESCRIPTOR_TERMINATE_LIST, GuidPtr(gEfiDxeIplPpiGuid),
    const_cast<EFI_DXE_IPL_PPI *>(&DxeIplPpi)};

}  // namespace

extern "C" EFI_STATUS EFIAPI DxeIplEntry(EFI_FFS_FILE_HEADER *FileHeader,
                                         EFI_PEI_SERVICES **PeiServices) {
  (VOID)FileHeader;
  return (*PeiServices)->InstallPpi(PeiServices, const_cast<EFI_PEI_PPI_DESCRIPTOR *>(&DxeIplDescriptor));
}

extern "C" EFI_STATUS EFIAPI DxeIplHandOff(EFI_DXE_IPL_PPI *This, EFI_PEI_SERVICES **PeiServices,
                                           VOID *HobList) {
  (VOID)This;
  const UINT8 ExitValue = DxeIplReport(PeiServices, HobList);
  PortOut8(DXE_IPL_DEBUG_EXIT_PORT, ExitValue);
  // Without the exit device there is nowhere to go: DXE does not exist.
  CpuDeadLoop();
}
