#include "Foundation/Core/Pei/StatusCode/StatusCode.h"

// The boot mode lives in the hand-off table, so it moves with the list and reaches
// the DXE IPL without a copy.

extern "C" EFI_STATUS EFIAPI GetBootMode(EFI_PEI_SERVICES **PeiServices, EFI_BOOT_MODE *BootMode) {
  if (BootMode == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  PEI_CORE_PRIVATE_DATA *Private = PeiCoreGetPrivate(PeiServices);
  if (Private == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  *BootMode = Private->HobList->BootMode;
  return EFI_SUCCESS;
}

extern "C" EFI_STATUS EFIAPI SetBootMode(EFI_PEI_SERVICES **PeiServices, EFI_BOOT_MODE BootMode) {
  PEI_CORE_PRIVATE_DATA *Private = PeiCoreGetPrivate(PeiServices);
  if (Private == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  Private->HobList->BootMode = BootMode;
  return EFI_SUCCESS;
}
