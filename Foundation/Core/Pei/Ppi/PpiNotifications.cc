#include "Foundation/Core/Pei/Ppi/GuidWords.h"
#include "Foundation/Core/Pei/Ppi/PpiDatabase.h"

namespace {

constexpr INT32 TOP_SLOT = PPI_DATABASE_SLOTS - 1;

bool SameGuid(const EFI_GUID *First, const EFI_GUID *Second) {
  return First != nullptr && Second != nullptr && GuidWordsEqual(First, Second);
}

}  // namespace

// The bounds are taken once, but each slot is read again at every step: a
// notification function may install PPIs or register notifications, which can shift
// the callback region under this loop.
VOID RunNotifications(EFI_PEI_SERVICES **PeiServices, INT32 InstallFirst, INT32 InstallEnd,
                      INT32 NotifyTop, INT32 NotifyBottom) {
  PEI_CORE_PRIVATE_DATA *Private = PeiCoreGetPrivate(PeiServices);
  if (Private == nullptr) {
    return;
  }
  PPI_DATABASE &Database = Private->PpiDatabase;
  for (INT32 NotifySlot = NotifyTop; NotifySlot > NotifyBottom; NotifySlot--) {
    for (INT32 PpiSlot = InstallFirst; PpiSlot < InstallEnd; PpiSlot++) {
      EFI_PEI_NOTIFY_DESCRIPTOR *Notify = Database.Entries[NotifySlot].Notify;
      EFI_PEI_PPI_DESCRIPTOR *Ppi = Database.Entries[PpiSlot].Ppi;
      if (Notify == nullptr || Ppi == nullptr || Notify->Notify == nullptr ||
          !SameGuid(Notify->Guid, Ppi->Guid)) {
        continue;
      }
      Notify->Notify(PeiServices, Notify, Ppi->Ppi);
    }
  }
}

// Between PEIMs: new dispatch notifications against the PPIs already processed,
// then new PPIs against every dispatch notification, until a round adds nothing.
VOID RunDispatchNotifications(EFI_PEI_SERVICES **PeiServices) {
  PEI_CORE_PRIVATE_DATA *Private = PeiCoreGetPrivate(PeiServices);
  if (Private == nullptr) {
    return;
  }
  PPI_DATABASE &Database = Private->PpiDatabase;
  for (;;) {
    while (Database.NotifyMark != Database.CallbackCeiling) {
      INT32 Ceiling = Database.CallbackCeiling;
      RunNotifications(PeiServices, 0, Database.PpiMark, Database.NotifyMark, Ceiling);
      Database.NotifyMark = Ceiling;
    }
    if (Database.PpiMark == Database.PpiCount) {
      return;
    }
    while (Database.PpiMark != Database.PpiCount) {
      INT32 End = Database.PpiCount;
      RunNotifications(PeiServices, Database.PpiMark, End, TOP_SLOT, Database.CallbackCeiling);
      Database.PpiMark = End;
    }
    if (Database.NotifyMark == Database.CallbackCeiling) {
      return;
    }
  }
}
