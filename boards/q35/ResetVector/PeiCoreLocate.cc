/*
 * Accepts the volume header first, then searches its files for the PEI core and turns the entry
 * offset into an address. EntryPoint is written only on success.
 */
#include "boards/q35/ResetVector/PeiCoreLocate.h"

#include "Foundation/Library/FwVol/FwVolRules.h"

EFI_STATUS PeiCoreLocate(const EFI_FIRMWARE_VOLUME_HEADER *Volume, UINT32 *EntryPoint) {
  if (FvVolumeCheck(Volume, (UINTN)Volume) != FvVolumeUsable) {
    return EFI_INVALID_PARAMETER;
  }
  FV_CORE_FOUND Found;
  if (FvPeiCoreSearch(FvFileWalkStart(Volume), &Found) != FvCoreFound) {
    return EFI_NOT_FOUND;
  }
  *EntryPoint = (UINT32)(UINTN)Found.Te + Found.EntryOffset;
  return EFI_SUCCESS;
}
