// The dispatcher's record of its passes. It lives in a GUID HOB, so it moves with
// the list at migration and is found again by the re-entered dispatcher; its
// place is kept as a distance from the hand-off table, which the move preserves.
#include "Foundation/Core/Pei/Dispatcher/DispatchRecord.h"

#include "Foundation/Core/Pei/Hob/HobServices.h"
#include "Guids.h"
#include "support/Guid.h"

namespace {

constexpr UINT32 GUID_HOB_HEADER_SIZE = sizeof(EFI_HOB_GUID_TYPE);

// The list belongs to the core, but PEIMs write into HOBs they create: the walk
// stops at anything that would not lead on to the end HOB.
PEI_DISPATCH_RECORD *RecordHobFind(EFI_HOB_HANDOFF_INFO_TABLE *HandOff) {
  const UINTN Start = (UINTN)HandOff;
  const UINTN End = (UINTN)HandOff->EfiEndOfHobList;
  UINTN At = Start + HandOff->Header.HobLength;
  while (At < End) {
    const auto *Hob = reinterpret_cast<const EFI_HOB_GENERIC_HEADER *>(At);
    if (Hob->HobLength < sizeof(EFI_HOB_GENERIC_HEADER) || Hob->HobLength > End - At) {
      return nullptr;
    }
    const auto *GuidHob = reinterpret_cast<const EFI_HOB_GUID_TYPE *>(Hob);
    if (Hob->HobType == EFI_HOB_TYPE_GUID_EXTENSION &&
        Hob->HobLength >= GUID_HOB_HEADER_SIZE + sizeof(PEI_DISPATCH_RECORD) &&
        CompareGuid(&GuidHob->Name, &gPeiDispatchRecordHobGuid)) {
      return reinterpret_cast<PEI_DISPATCH_RECORD *>(At + GUID_HOB_HEADER_SIZE);
    }
    At += Hob->HobLength;
  }
  return nullptr;
}

}  // namespace

VOID DispatchRecordPassStart(PEI_DISPATCH_RECORD *Record, EFI_FIRMWARE_VOLUME_HEADER *BootFv) {
  Record->FileCount = 0;
  Record->FilesBeyondMap = 0;
  Record->VolumesDropped = 0;
  Record->VolumeCount = 1;
  Record->Volumes[0] = {(UINT32)(UINTN)BootFv, 0, FFS_SEARCH_END_OF_VOLUME, 0, {}};
}

VOID DispatchRecordOpen(DISPATCH_RECORD_PLACE *Place, PEI_CORE_PRIVATE_DATA *Private,
                        PEI_DISPATCH_RECORD *Local) {
  EFI_HOB_HANDOFF_INFO_TABLE *HandOff = Private->HobList;
  PEI_DISPATCH_RECORD *Record = RecordHobFind(HandOff);
  if (Record != nullptr) {
    Place->Offset = (UINT32)((UINTN)Record - (UINTN)HandOff);
    Place->Record = Record;
    return;
  }
  VOID *Hob = nullptr;
  if (CreateGuidHob(PeiCoreServicesHandle(Private), &gPeiDispatchRecordHobGuid,
                    sizeof(PEI_DISPATCH_RECORD), &Hob) == EFI_SUCCESS) {
    Record =
        reinterpret_cast<PEI_DISPATCH_RECORD *>(static_cast<UINT8 *>(Hob) + GUID_HOB_HEADER_SIZE);
    Place->Offset = (UINT32)((UINTN)Record - (UINTN)HandOff);
  } else {
    // No room: the dispatcher still needs the pass's volumes, so it keeps them on
    // its own stack for this call, and the hand-off finds no record.
    Record = Local;
    Place->Offset = 0;
  }
  Place->Record = Record;
  // Volume and file entries are written whole when they come into use, so the
  // counts are all a new record needs.
  Record->MigrationStatus = 0;
  // A record made in the middle of a pass (on re-entry) knows at least the volume
  // being searched.
  const PEI_CORE_DISPATCH_DATA &Data = Private->DispatchData;
  DispatchRecordPassStart(Record, Data.BootFv);
  if (Data.CurrentFv != Data.BootFv) {
    DispatchRecordAddVolume(Record, Data.CurrentFv);
  }
}

BOOLEAN DispatchRecordHasVolume(const PEI_DISPATCH_RECORD *Record,
                                const EFI_FIRMWARE_VOLUME_HEADER *Fv) {
  const UINT32 Address = (UINT32)(UINTN)Fv;
  for (UINT32 Index = 0; Index < Record->VolumeCount; Index++) {
    if (Record->Volumes[Index].Address == Address) {
      return TRUE;
    }
  }
  return FALSE;
}

BOOLEAN DispatchRecordAddVolume(PEI_DISPATCH_RECORD *Record, EFI_FIRMWARE_VOLUME_HEADER *Fv) {
  if (Record->VolumeCount >= PEI_DISPATCH_RECORD_VOLUMES) {
    Record->VolumesDropped++;
    return FALSE;
  }
  Record->Volumes[Record->VolumeCount++] = {(UINT32)(UINTN)Fv, 0, FFS_SEARCH_END_OF_VOLUME, 0, {}};
  return TRUE;
}

VOID DispatchRecordVolumeEnd(PEI_DISPATCH_RECORD *Record, const EFI_FIRMWARE_VOLUME_HEADER *Fv,
                             const FFS_SEARCH_END &End) {
  const UINT32 Address = (UINT32)(UINTN)Fv;
  for (UINT32 Index = Record->VolumeCount; Index-- > 0;) {
    if (Record->Volumes[Index].Address == Address) {
      Record->Volumes[Index].EndOffset = End.Offset;
      Record->Volumes[Index].EndKind = End.Kind;
      Record->Volumes[Index].EndCheck = End.Check;
      return;
    }
  }
}
