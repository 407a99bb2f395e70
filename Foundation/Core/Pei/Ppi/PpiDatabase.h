// The PPI database services and the two ways notifications are delivered.
#pragma once

#include "Foundation/Core/Pei/PeiMain/PeiCore.h"

extern "C" {
EFI_STATUS EFIAPI InstallPpi(EFI_PEI_SERVICES **PeiServices, EFI_PEI_PPI_DESCRIPTOR *PpiList);
EFI_STATUS EFIAPI ReInstallPpi(EFI_PEI_SERVICES **PeiServices, EFI_PEI_PPI_DESCRIPTOR *OldPpi,
                               EFI_PEI_PPI_DESCRIPTOR *NewPpi);
EFI_STATUS EFIAPI LocatePpi(EFI_PEI_SERVICES **PeiServices, EFI_GUID *Guid, UINTN Instance,
                            EFI_PEI_PPI_DESCRIPTOR **PpiDescriptor, VOID **Ppi);
EFI_STATUS EFIAPI NotifyPpi(EFI_PEI_SERVICES **PeiServices, EFI_PEI_NOTIFY_DESCRIPTOR *NotifyList);
}

// Matches PPI slots InstallFirst .. InstallEnd - 1 against notification slots
// NotifyTop down to NotifyBottom + 1.
VOID RunNotifications(EFI_PEI_SERVICES **PeiServices, INT32 InstallFirst, INT32 InstallEnd,
                      INT32 NotifyTop, INT32 NotifyBottom);
// Called by the dispatcher after every PEIM.
VOID RunDispatchNotifications(EFI_PEI_SERVICES **PeiServices);
VOID InitPpiDatabase(EFI_PEI_SERVICES **PeiServices, PEI_CORE_PRIVATE_DATA *OldCoreData);

// No free slot is left between the PPIs and the notifications.
inline bool PpiDatabaseIsFull(const PPI_DATABASE &Database) {
  return Database.PpiCount > Database.NotifyFloor;
}
