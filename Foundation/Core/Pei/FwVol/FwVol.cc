// The volume service and the two file searches over the shared walk.
#include "Foundation/Core/Pei/FwVol/FwVol.h"

#include "Guids.h"

extern "C" EFI_STATUS EFIAPI FfsFindNextVolume(EFI_PEI_SERVICES **PeiServices, UINT8 Instance,
                                               EFI_FIRMWARE_VOLUME_HEADER **FwVolHeader) {
  PEI_CORE_PRIVATE_DATA *Private = PeiCoreGetPrivate(PeiServices);
  if (Private == nullptr || FwVolHeader == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  if (Instance == 0) {
    *FwVolHeader = Private->DispatchData.BootFv;
    return EFI_SUCCESS;
  }
  PEI_FIND_FV_PPI *FindFv = nullptr;
  EFI_STATUS Status = (*PeiServices)
                          ->LocatePpi(PeiServices, GuidPtr(gPeiFindFvPpiGuid), 0, nullptr,
                                      reinterpret_cast<VOID **>(&FindFv));
  // A descriptor without an interface, or an interface without its member, is as
  // good as none.
  if (EFI_ERROR(Status) || FindFv == nullptr || FindFv->FindFv == nullptr) {
    return EFI_NOT_FOUND;
  }
  // The PPI advances the number it is given; the caller's Instance stays as it was.
  UINT8 FvNumber = Instance;
  return FindFv->FindFv(FindFv, PeiServices, &FvNumber, FwVolHeader);
}

extern "C" EFI_STATUS EFIAPI FfsFindNextFile(EFI_PEI_SERVICES **PeiServices, UINT8 SearchType,
                                             EFI_FIRMWARE_VOLUME_HEADER *FwVolHeader,
                                             EFI_FFS_FILE_HEADER **FileHeader) {
  (VOID) PeiServices;
  return FindNextFileOfType(SearchType, FwVolHeader, FileHeader, FALSE);
}
