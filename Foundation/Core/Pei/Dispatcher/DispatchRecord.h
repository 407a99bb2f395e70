// The dispatcher's record of its passes (include/DispatchRecordHob.h has the layout):
// where it is kept and how the dispatcher writes it.
#pragma once

#include "DispatchRecordHob.h"
#include "Foundation/Core/Pei/PeiMain/PeiCore.h"

struct DISPATCH_RECORD_PLACE {
  PEI_DISPATCH_RECORD *Record;
  UINT32 Offset;  // from the hand-off table; 0 for a record on the dispatcher's stack
};

// Finds the record's HOB, or makes it and starts it for the pass in progress; with
// no room for the HOB, Local serves for this call.
VOID DispatchRecordOpen(DISPATCH_RECORD_PLACE *Place, PEI_CORE_PRIVATE_DATA *Private,
                        PEI_DISPATCH_RECORD *Local);
// Re-aims the place after a PEIM ran: installing memory moves the HOB list.
inline VOID DispatchRecordRefresh(DISPATCH_RECORD_PLACE *Place, PEI_CORE_PRIVATE_DATA *Private) {
  if (Place->Offset != 0) {
    Place->Record =
        reinterpret_cast<PEI_DISPATCH_RECORD *>((UINT8 *)Private->HobList + Place->Offset);
  }
}

// A new pass: only the boot volume searched so far, no file met.
VOID DispatchRecordPassStart(PEI_DISPATCH_RECORD *Record, EFI_FIRMWARE_VOLUME_HEADER *BootFv);
BOOLEAN DispatchRecordHasVolume(const PEI_DISPATCH_RECORD *Record,
                                const EFI_FIRMWARE_VOLUME_HEADER *Fv);
// FALSE, counting the volume as dropped, when the pass has no room for another.
BOOLEAN DispatchRecordAddVolume(PEI_DISPATCH_RECORD *Record, EFI_FIRMWARE_VOLUME_HEADER *Fv);
VOID DispatchRecordVolumeEnd(PEI_DISPATCH_RECORD *Record, const EFI_FIRMWARE_VOLUME_HEADER *Fv,
                             const FFS_SEARCH_END &End);
// What the dispatcher decided for the file at Ordinal in this pass. Inline: it is
// written for every file of every pass.
inline VOID DispatchRecordFile(PEI_DISPATCH_RECORD *Record, UINT32 Ordinal,
                               const EFI_FFS_FILE_HEADER *File, UINT8 Outcome, EFI_STATUS Status) {
  if (Ordinal >= PEI_DISPATCH_RECORD_FILES) {
    Record->FilesBeyondMap++;
    return;
  }
  Record->Files[Ordinal] = {(UINT32)(UINTN)File, (UINT32)Status, Outcome, {}};
}
// The files met so far in this pass, Met of them; the record's file entries up to
// there are this pass's (or, for files that ran, an earlier pass's) verdicts.
inline VOID DispatchRecordFilesMet(PEI_DISPATCH_RECORD *Record, UINT32 Met) {
  Record->FileCount = Met < PEI_DISPATCH_RECORD_FILES ? Met : PEI_DISPATCH_RECORD_FILES;
}
