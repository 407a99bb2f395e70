#include "Foundation/Core/Pei/Ppi/PpiDatabase.h"

namespace {

constexpr INT32 TOP_SLOT = PPI_DATABASE_SLOTS - 1;

bool IsDispatch(const EFI_PEI_NOTIFY_DESCRIPTOR *Notify) {
  return (Notify->Flags & EFI_PEI_PPI_DESCRIPTOR_NOTIFY_DISPATCH) != 0;
}

// Lifts every new dispatch notification (slots First down to NotifyFloor + 1) to
// the bottom of the dispatch region, shifting the callbacks below it down by one, so
// that each region keeps earlier registrations in higher slots.
VOID SeparateDispatchNotifications(PPI_DATABASE &Database, INT32 First) {
  for (INT32 Slot = First; Slot > Database.NotifyFloor; Slot--) {
    PEI_PPI_LIST_POINTERS Entry = Database.Entries[Slot];
    if (!IsDispatch(Entry.Notify)) {
      continue;
    }
    for (INT32 Below = Slot; Below < Database.CallbackCeiling; Below++) {
      Database.Entries[Below] = Database.Entries[Below + 1];
    }
    Database.Entries[Database.CallbackCeiling] = Entry;
    Database.CallbackCeiling--;
  }
}

}  // namespace

// Notifications go down from slot 95. A callback whose PPI is already there runs
// before this returns; dispatch notifications wait for the dispatcher.
extern "C" EFI_STATUS EFIAPI NotifyPpi(EFI_PEI_SERVICES **PeiServices,
                                       EFI_PEI_NOTIFY_DESCRIPTOR *NotifyList) {
  if (NotifyList == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  PEI_CORE_PRIVATE_DATA *Private = PeiCoreGetPrivate(PeiServices);
  if (Private == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  PPI_DATABASE &Database = Private->PpiDatabase;
  INT32 First = Database.NotifyFloor;
  if (PpiDatabaseIsFull(Database)) {
    return EFI_OUT_OF_RESOURCES;
  }
  INT32 DispatchCount = 0;
  for (INT32 Slot = First;; Slot--, NotifyList++) {
    if ((NotifyList->Flags & EFI_PEI_PPI_DESCRIPTOR_NOTIFY_TYPES) == 0) {
      Database.NotifyFloor = First;
      return EFI_INVALID_PARAMETER;
    }
    Database.Entries[Slot].Notify = NotifyList;
    Database.NotifyFloor = Slot - 1;
    if (IsDispatch(NotifyList)) {
      DispatchCount++;
    }
    if ((NotifyList->Flags & EFI_PEI_PPI_DESCRIPTOR_TERMINATE_LIST) != 0) {
      break;
    }
    if (Slot == Database.PpiCount) {
      return EFI_OUT_OF_RESOURCES;
    }
  }
  if (DispatchCount != 0) {
    SeparateDispatchNotifications(Database, First);
  }
  RunNotifications(PeiServices, 0, Database.PpiCount, First - DispatchCount, Database.NotifyFloor);
  return EFI_SUCCESS;
}

// The copied database carries on after migration; only the first pass sets it up.
VOID InitPpiDatabase(EFI_PEI_SERVICES **PeiServices, PEI_CORE_PRIVATE_DATA *OldCoreData) {
  if (OldCoreData != nullptr) {
    return;
  }
  PEI_CORE_PRIVATE_DATA *Private = PeiCoreGetPrivate(PeiServices);
  if (Private == nullptr) {
    return;
  }
  Private->PpiDatabase.NotifyFloor = TOP_SLOT;
  Private->PpiDatabase.CallbackCeiling = TOP_SLOT;
  Private->PpiDatabase.NotifyMark = TOP_SLOT;
}
