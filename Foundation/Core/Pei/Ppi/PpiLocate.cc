#include "Foundation/Core/Pei/Ppi/PpiDatabase.h"
#include "support/Guid.h"

// Slot order is installation order, so instance 0 is the oldest PPI of that GUID.
extern "C" EFI_STATUS EFIAPI LocatePpi(EFI_PEI_SERVICES **PeiServices, EFI_GUID *Guid,
                                       UINTN Instance, EFI_PEI_PPI_DESCRIPTOR **PpiDescriptor,
                                       VOID **Ppi) {
  if (Guid == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  PEI_CORE_PRIVATE_DATA *Private = PeiCoreGetPrivate(PeiServices);
  if (Private == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  PPI_DATABASE &Database = Private->PpiDatabase;
  for (INT32 Slot = 0; Slot < Database.PpiCount; Slot++) {
    EFI_PEI_PPI_DESCRIPTOR *Entry = Database.Entries[Slot].Ppi;
    if (Entry->Guid == nullptr || !CompareGuid(Entry->Guid, Guid)) {
      continue;
    }
    if (Instance != 0) {
      Instance--;
      continue;
    }
    if (PpiDescriptor != nullptr) {
      *PpiDescriptor = Entry;
    }
    if (Ppi != nullptr) {
      *Ppi = Entry->Ppi;
    }
    return EFI_SUCCESS;
  }
  return EFI_NOT_FOUND;
}
