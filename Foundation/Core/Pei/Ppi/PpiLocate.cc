#include "Foundation/Core/Pei/Ppi/GuidWords.h"
#include "Foundation/Core/Pei/Ppi/PpiDatabase.h"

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
  // Most entries differ in the first word, which is all the walk looks at for them.
  const UINT32 Wanted = GuidWord(Guid, 0);
  const PPI_DATABASE &Database = Private->PpiDatabase;
  const INT32 Count = Database.PpiCount;
  for (INT32 Slot = 0; Slot < Count; Slot++) {
    EFI_PEI_PPI_DESCRIPTOR *Entry = Database.Entries[Slot].Ppi;
    if (Entry->Guid == nullptr || GuidWord(Entry->Guid, 0) != Wanted ||
        !GuidWordsEqual(Entry->Guid, Guid)) {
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
