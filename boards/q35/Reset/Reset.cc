/*
 * Publishes a PPI whose one service resets the machine. ResetEntry only installs the descriptor;
 * the reset happens when some caller later reaches ResetSystemCf9 through the interface.
 */
#include "boards/q35/Reset/Reset.h"

#include "Guids.h"
#include "platform/PortIo.h"
#include "platform/Processor.h"

namespace {

const PEI_RESET_PPI ResetPpi = {ResetSystemCf9};

// The list-end flag is needed because InstallPpi walks descriptors until it meets one.
const EFI_PEI_PPI_DESCRIPTOR ResetDescriptor = {
    EFI_PEI_PPI_DESCRIPTOR_PPI | EFI_PEI_PPI_DESCRIPTOR_TERMINATE_LIST, GuidPtr(gPeiResetPpiGuid),
    const_cast<PEI_RESET_PPI *>(&ResetPpi)};

}  // namespace

extern "C" EFI_STATUS EFIAPI ResetSystemCf9(EFI_PEI_SERVICES **PeiServices) {
  (VOID) PeiServices;
  // The kind of reset is chosen first; the write that sets the go bit starts it.
  PortOut8(RESET_CONTROL_PORT, RESET_CONTROL_SYSTEM);
  PortOut8(RESET_CONTROL_PORT, RESET_CONTROL_SYSTEM | RESET_CONTROL_GO);
  // Keeps the processor from returning into the caller while the reset takes hold.
  CpuDeadLoop();
}

extern "C" EFI_STATUS EFIAPI ResetEntry(EFI_FFS_FILE_HEADER *FileHeader,
                                        EFI_PEI_SERVICES **PeiServices) {
  (VOID) FileHeader;
  return (*PeiServices)
      ->InstallPpi(PeiServices, const_cast<EFI_PEI_PPI_DESCRIPTOR *>(&ResetDescriptor));
}
