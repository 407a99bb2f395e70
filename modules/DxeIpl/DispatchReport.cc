// The dispatcher's record in words: every volume of the last pass with how its
// file search ended, and every PEIM file of those volumes that did not run, with
// why. A hand-off that left a PEIM behind, or a volume only partly searched, is
// not a sound one.
#include "Board.h"
#include "DispatchRecordHob.h"
#include "Foundation/Library/FwVol/FwVolRules.h"
#include "Guids.h"
#include "modules/DxeIpl/DxeIpl.h"
#include "modules/DxeIpl/GuidNames.h"
#include "modules/DxeIpl/HobReport.h"
#include "support/BaseMemory.h"
#include "support/Guid.h"

namespace {

const CHAR8 *FileCheckWords(UINT8 Check) {
  switch (Check) {
    case FvFileErased:
      return "erased-space";
    case FvFileUnfinished:
      return "file-header-not-finished";
    case FvFileReservedState:
      return "reserved-file-state";
    case FvFileBadChecksum:
      return "file-header-checksum-fails";
    case FvFileTooSmall:
      return "file-size-below-its-header";
    case FvFilePastVolume:
      return "file-reaches-past-the-volume";
    default:
      return "unknown-file-verdict";
  }
}

const CHAR8 *VolumeCheckWords(UINT8 Check) {
  switch (Check) {
    case FvVolumeMisaligned:
      return "volume-header-misaligned";
    case FvVolumeNoSignature:
      return "no-volume-signature";
    case FvVolumeErasedLength:
      return "volume-length-erased";
    case FvVolumeHeaderLengthOdd:
      return "volume-header-length-not-a-multiple-of-8";
    case FvVolumeTooShort:
      return "volume-shorter-than-its-header";
    case FvVolumePastAddressSpace:
      return "volume-reaches-past-4-GiB";
    default:
      return "unknown-volume-verdict";
  }
}

// Erased space and the volume's last header place are where a volume's files end.
BOOLEAN SearchComplete(const PEI_DISPATCH_VOLUME &Volume) {
  return Volume.EndKind == FFS_SEARCH_END_OF_VOLUME ||
         (Volume.EndKind == FFS_SEARCH_FILE_ENDS_WALK && Volume.EndCheck == FvFileErased);
}

VOID VolumePrint(UINT32 Index, const PEI_DISPATCH_VOLUME &Volume) {
  BoardPrint("volume ");
  BoardPrintDecimal(Index);
  ReportField("base", Volume.Address, 8);
  ReportField("search-end", Volume.EndOffset, 8);
  if (SearchComplete(Volume)) {
    BoardPrint(Volume.EndKind == FFS_SEARCH_END_OF_VOLUME ? " search=complete end=end-of-volume"
                                                          : " search=complete end=erased-space");
  } else {
    BoardPrint(" search=ended-early reason=");
    switch (Volume.EndKind) {
      case FFS_SEARCH_FILE_ENDS_WALK:
        BoardPrint(FileCheckWords(Volume.EndCheck));
        break;
      case FFS_SEARCH_VOLUME_REFUSED:
        BoardPrint(VolumeCheckWords(Volume.EndCheck));
        break;
      default:
        BoardPrint("lost-its-place-in-the-volume");
        break;
    }
  }
  BoardPrintLineEnd();
}

// The record's volume that holds the file, or null.
const PEI_DISPATCH_VOLUME *VolumeOf(const PEI_DISPATCH_RECORD *Record, UINT32 File) {
  for (UINT32 Index = 0; Index < Record->VolumeCount; Index++) {
    const PEI_DISPATCH_VOLUME &Volume = Record->Volumes[Index];
    const auto *Header =
        reinterpret_cast<const EFI_FIRMWARE_VOLUME_HEADER *>((UINTN)Volume.Address);
    if (Volume.EndKind == FFS_SEARCH_VOLUME_REFUSED || Header == nullptr) {
      continue;
    }
    if (File >= Volume.Address && Header->FvLength >= FV_FILE_HEADER_SIZE &&
        File - Volume.Address <= Header->FvLength - FV_FILE_HEADER_SIZE) {
      return &Volume;
    }
  }
  return nullptr;
}

// The PPIs the file's dependency expression names that are not installed. The
// expression is read inside its section only, like the dispatcher reads it.
VOID MissingPpisPrint(EFI_PEI_SERVICES **PeiServices, const EFI_FFS_FILE_HEADER *File) {
  BoardPrint(" missing=");
  const UINT8 *Sections = reinterpret_cast<const UINT8 *>(File) + FV_FILE_HEADER_SIZE;
  const UINT32 Length = FfsSize24(File->Size) - FV_FILE_HEADER_SIZE;
  BOOLEAN Any = FALSE;
  for (UINT32 Parsed = 0; Parsed < Length; Parsed = FvSectionNext(Sections, Parsed)) {
    if (FvSectionCheck(Sections, Parsed, Length) != FvSectionSound) {
      break;
    }
    const auto *Section = reinterpret_cast<const EFI_COMMON_SECTION_HEADER *>(Sections + Parsed);
    if (Section->Type != EFI_SECTION_PEI_DEPEX) {
      continue;
    }
    const UINT8 *Code = reinterpret_cast<const UINT8 *>(Section + 1);
    const UINT32 Size = FfsSize24(Section->Size) - FV_SECTION_HEADER_SIZE;
    for (UINT32 At = 0; At < Size && Code[At] != EFI_DEP_END;) {
      if (Code[At] != EFI_DEP_PUSH) {
        At++;
        continue;
      }
      if (Size - At - 1 < sizeof(EFI_GUID)) {
        break;
      }
      EFI_GUID Guid;
      CopyMem(&Guid, Code + At + 1, sizeof(Guid));
      if ((*PeiServices)->LocatePpi(PeiServices, &Guid, 0, nullptr, nullptr) != EFI_SUCCESS) {
        BoardPrint(Any ? "," : "");
        GuidPrintNamed(&Guid);
        Any = TRUE;
      }
      At += 1 + sizeof(EFI_GUID);
    }
    break;
  }
  if (!Any) {
    BoardPrint("none");
  }
}

VOID OutcomePrint(EFI_PEI_SERVICES **PeiServices, const PEI_DISPATCH_FILE &File) {
  BoardPrint(" reason=");
  switch (File.Outcome) {
    case PEI_PEIM_DEPEX_NOT_MET:
      BoardPrint("dependency-not-met");
      MissingPpisPrint(PeiServices,
                       reinterpret_cast<const EFI_FFS_FILE_HEADER *>((UINTN)File.Address));
      return;
    case PEI_PEIM_DEPEX_INVALID:
      BoardPrint("dependency-expression-invalid");
      return;
    case PEI_PEIM_SECTIONS_DAMAGED:
      BoardPrint("image-damaged detail=section-reaches-past-its-file");
      return;
    case PEI_PEIM_NO_ENTRY_POINT:
      if (File.Status == EFI_NOT_FOUND) {
        BoardPrint("no-image detail=no-PE32-or-TE-section-and-no-loader");
      } else if (File.Status == EFI_INVALID_PARAMETER) {
        BoardPrint("image-damaged detail=image-section-cut-short-or-past-its-file");
      } else {
        BoardPrint("image-loader-failed");
        ReportField("status", File.Status, 8);
      }
      return;
    case PEI_PEIM_REFUSED:
      BoardPrint("refused-by-the-security-ppi");
      return;
    default:
      BoardPrint("not-reached");
      return;
  }
}

VOID NotRunPrint(EFI_PEI_SERVICES **PeiServices, const PEI_DISPATCH_RECORD *Record,
                 UINT32 Ordinal) {
  const PEI_DISPATCH_FILE &File = Record->Files[Ordinal];
  BoardPrint("not-run ");
  BoardPrintDecimal(Ordinal);
  // Only a file inside one of the searched volumes is read.
  const PEI_DISPATCH_VOLUME *Volume = VolumeOf(Record, File.Address);
  if (Volume == nullptr) {
    ReportField("file-address", File.Address, 8);
    BoardPrint(" reason=outside-every-searched-volume");
    BoardPrintLineEnd();
    return;
  }
  const auto *Header = reinterpret_cast<const EFI_FFS_FILE_HEADER *>((UINTN)File.Address);
  BoardPrint(" file=");
  GuidPrintNamed(&Header->Name);
  ReportField("volume", Volume->Address, 8);
  ReportField("offset", File.Address - Volume->Address, 8);
  OutcomePrint(PeiServices, File);
  BoardPrintLineEnd();
}

const PEI_DISPATCH_RECORD *RecordFind(const VOID *HobList) {
  const auto *Hob = static_cast<const EFI_HOB_GENERIC_HEADER *>(HobList);
  for (; Hob->HobType != EFI_HOB_TYPE_END_OF_HOB_LIST; Hob = HobNext(Hob)) {
    const auto *GuidHob = reinterpret_cast<const EFI_HOB_GUID_TYPE *>(Hob);
    if (Hob->HobType == EFI_HOB_TYPE_GUID_EXTENSION &&
        CompareGuid(&GuidHob->Name, &gPeiDispatchRecordHobGuid)) {
      return reinterpret_cast<const PEI_DISPATCH_RECORD *>(GuidHob + 1);
    }
  }
  return nullptr;
}

}  // namespace

UINT8 DispatchReportPrint(EFI_PEI_SERVICES **PeiServices, const VOID *HobList) {
  const PEI_DISPATCH_RECORD *Record = RecordFind(HobList);
  if (Record == nullptr) {
    BoardPrint("dispatch record=none");
    BoardPrintLineEnd();
    return DXE_IPL_EXIT_NO_DISPATCH_RECORD;
  }
  UINT32 NotRun = Record->FilesBeyondMap;
  for (UINT32 Ordinal = 0; Ordinal < Record->FileCount; Ordinal++) {
    const UINT8 Outcome = Record->Files[Ordinal].Outcome;
    NotRun += Outcome != PEI_PEIM_RAN ? 1 : 0;
  }
  BoardPrint("dispatch");
  BoardPrint(" files=");
  BoardPrintDecimal(Record->FileCount + Record->FilesBeyondMap);
  BoardPrint(" not-run=");
  BoardPrintDecimal(NotRun);
  BoardPrint(" beyond-run-map=");
  BoardPrintDecimal(Record->FilesBeyondMap);
  BoardPrint(" volumes=");
  BoardPrintDecimal(Record->VolumeCount);
  BoardPrint(" volumes-not-searched=");
  BoardPrintDecimal(Record->VolumesDropped);
  ReportField("migration-status", Record->MigrationStatus, 8);
  BoardPrintLineEnd();

  BOOLEAN Sound = NotRun == 0 && Record->VolumesDropped == 0 && Record->MigrationStatus == 0;
  for (UINT32 Index = 0; Index < Record->VolumeCount; Index++) {
    VolumePrint(Index, Record->Volumes[Index]);
    Sound = Sound && SearchComplete(Record->Volumes[Index]);
  }
  for (UINT32 Ordinal = 0; Ordinal < Record->FileCount; Ordinal++) {
    if (Record->Files[Ordinal].Outcome != PEI_PEIM_RAN) {
      NotRunPrint(PeiServices, Record, Ordinal);
    }
  }
  return Sound ? DXE_IPL_EXIT_SUCCESS : DXE_IPL_EXIT_PEIMS_NOT_RUN;
}
