#include "Foundation/Core/Pei/Ppi/PpiDatabase.h"

// PPIs go up from slot 0 in list order. A bad descriptor withdraws the whole call;
// running out of room part-way keeps what was stored, unnotified, as callers of the
// 0.91 interface expect.
extern "C" EFI_STATUS EFIAPI InstallPpi(EFI_PEI_SERVICES **PeiServices,
                                        EFI_PEI_PPI_DESCRIPTOR *PpiList) {
  if (PpiList == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  PEI_CORE_PRIVATE_DATA *Private = PeiCoreGetPrivate(PeiServices);
  if (Private == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  PPI_DATABASE &Database = Private->PpiDatabase;
  INT32 First = Database.PpiCount;
  if (PpiDatabaseIsFull(Database)) {
    return EFI_OUT_OF_RESOURCES;
  }
  for (INT32 Slot = First;; Slot++, PpiList++) {
    if ((PpiList->Flags & EFI_PEI_PPI_DESCRIPTOR_PPI) == 0) {
      Database.PpiCount = First;
      return EFI_INVALID_PARAMETER;
    }
    Database.Entries[Slot].Ppi = PpiList;
    Database.PpiCount = Slot + 1;
    if ((PpiList->Flags & EFI_PEI_PPI_DESCRIPTOR_TERMINATE_LIST) != 0) {
      RunNotifications(PeiServices, First, Database.PpiCount, Database.CallbackCeiling,
                       Database.NotifyFloor);
      return EFI_SUCCESS;
    }
    if (Slot == Database.NotifyFloor) {
      return EFI_OUT_OF_RESOURCES;
    }
  }
}

// The old descriptor is found by its address, not its GUID, so a PEIM can replace
// only what it installed itself.
extern "C" EFI_STATUS EFIAPI ReInstallPpi(EFI_PEI_SERVICES **PeiServices,
                                          EFI_PEI_PPI_DESCRIPTOR *OldPpi,
                                          EFI_PEI_PPI_DESCRIPTOR *NewPpi) {
  if (OldPpi == nullptr || NewPpi == nullptr || (NewPpi->Flags & EFI_PEI_PPI_DESCRIPTOR_PPI) == 0) {
    return EFI_INVALID_PARAMETER;
  }
  PEI_CORE_PRIVATE_DATA *Private = PeiCoreGetPrivate(PeiServices);
  if (Private == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  PPI_DATABASE &Database = Private->PpiDatabase;
  for (INT32 Slot = 0; Slot < Database.PpiCount; Slot++) {
    if (Database.Entries[Slot].Ppi == OldPpi) {
      Database.Entries[Slot].Ppi = NewPpi;
      RunNotifications(PeiServices, Slot, Slot + 1, Database.CallbackCeiling, Database.NotifyFloor);
      return EFI_SUCCESS;
    }
  }
  return EFI_NOT_FOUND;
}
