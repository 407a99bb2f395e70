#include "Foundation/Core/Pei/Memory/MemoryServices.h"

namespace {

// The part of the old list that was copied: from the hand-off table up to, not
// including, the old free bottom.
struct MovedRange {
  UINT32 Low;
  UINT32 High;
  UINT32 Delta;

  bool Holds(const VOID *Pointer) const {
    UINT32 Address = static_cast<UINT32>(reinterpret_cast<UINTN>(Pointer));
    return Address >= Low && Address < High;
  }
  template <typename T>
  T *Moved(T *Pointer) const {
    return reinterpret_cast<T *>(reinterpret_cast<UINTN>(Pointer) + Delta);
  }
};

}  // namespace

// A PEIM may have built descriptors, GUIDs and interfaces in pool memory before
// permanent memory existed; those moved with the list and the database must follow
// them. Anything outside the moved range (flash, the temporary stack) stays.
VOID RelocatePpiPointers(EFI_PEI_SERVICES **PeiServices, EFI_HOB_HANDOFF_INFO_TABLE *OldHandOff,
                         EFI_HOB_HANDOFF_INFO_TABLE *NewHandOff) {
  PEI_CORE_PRIVATE_DATA *Private = PeiCoreGetPrivate(PeiServices);
  if (Private == nullptr) {
    return;
  }
  UINT32 Old = static_cast<UINT32>(reinterpret_cast<UINTN>(OldHandOff));
  UINT32 New = static_cast<UINT32>(reinterpret_cast<UINTN>(NewHandOff));
  const MovedRange Range = {Old, static_cast<UINT32>(OldHandOff->EfiFreeMemoryBottom), New - Old};
  PPI_DATABASE &Database = Private->PpiDatabase;
  for (INT32 Slot = 0; Slot < PPI_DATABASE_SLOTS; Slot++) {
    bool IsPpi = Slot < Database.PpiCount;
    if (!IsPpi && Slot <= Database.NotifyFloor) {
      continue;
    }
    EFI_PEI_PPI_DESCRIPTOR *Descriptor = Database.Entries[Slot].Ppi;
    if (!Range.Holds(Descriptor)) {
      continue;
    }
    Descriptor = Range.Moved(Descriptor);
    Database.Entries[Slot].Ppi = Descriptor;
    if (Range.Holds(Descriptor->Guid)) {
      Descriptor->Guid = Range.Moved(Descriptor->Guid);
    }
    // A notify descriptor's third member is a function, which never lives in a HOB.
    if (IsPpi && Range.Holds(Descriptor->Ppi)) {
      Descriptor->Ppi = Range.Moved(Descriptor->Ppi);
    }
  }
}
