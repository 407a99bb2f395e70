/*
 * Publishes a PPI that hands out the board's firmware volumes one at a time from a fixed table.
 * FindFvEntry installs it; the caller then keeps the volume number and passes it back on each call
 * to FindFvFindVolume, so no position is stored here. Starting from 0, two calls give the two
 * volumes and a third gets EFI_NOT_FOUND.
 */
#include "boards/q35/FindFv/FindFv.h"

#include "Guids.h"
#include "Q35FlashMap.h"

namespace {

// The dispatcher passes over the boot volume when it comes back as number 0; the
// numbering still starts there so that FfsFindNextVolume's instance N is volume N.
constexpr UINT32 FIND_FV_VOLUMES[] = {Q35_BOOT_FV_BASE, Q35_SECOND_FV_BASE};
constexpr UINT32 FIND_FV_VOLUME_COUNT = sizeof(FIND_FV_VOLUMES) / sizeof(FIND_FV_VOLUMES[0]);

const PEI_FIND_FV_PPI FindFvPpi = {FindFvFindVolume};

const EFI_PEI_PPI_DESCRIPTOR FindFvDescriptor = {
    EFI_PEI_PPI_DESCRIPTOR_PPI | EFI_PEI_PPI_DESCRIPTOR_TERMINATE_LIST, GuidPtr(gPeiFindFvPpiGuid),
    const_cast<PEI_FIND_FV_PPI *>(&FindFvPpi)};

}  // namespace

extern "C" EFI_STATUS EFIAPI FindFvFindVolume(PEI_FIND_FV_PPI *This, EFI_PEI_SERVICES **PeiServices,
                                              UINT8 *FvNumber,
                                              EFI_FIRMWARE_VOLUME_HEADER **FvAddress) {
  (VOID) This;
  (VOID) PeiServices;
  if (FvNumber == nullptr || FvAddress == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  // Returns with both outputs untouched, so the number stays put and asking again gives the same
  // answer.
  if (*FvNumber >= FIND_FV_VOLUME_COUNT) {
    return EFI_NOT_FOUND;
  }
  *FvAddress = reinterpret_cast<EFI_FIRMWARE_VOLUME_HEADER *>((UINTN)FIND_FV_VOLUMES[*FvNumber]);
  *FvNumber = (UINT8)(*FvNumber + 1);
  return EFI_SUCCESS;
}

extern "C" EFI_STATUS EFIAPI FindFvEntry(EFI_FFS_FILE_HEADER *FileHeader,
                                         EFI_PEI_SERVICES **PeiServices) {
  (VOID) FileHeader;
  return (*PeiServices)
      ->InstallPpi(PeiServices, const_cast<EFI_PEI_PPI_DESCRIPTOR *>(&FindFvDescriptor));
}
