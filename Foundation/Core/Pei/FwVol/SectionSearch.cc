// The section search of one file. Only the file's Size bounds it: a section whose
// header or body would reach past the file's end is a damaged file, answered with
// EFI_INVALID_PARAMETER, so that callers can tell it from a file that simply lacks
// the section (EFI_NOT_FOUND): the dispatcher must not take a damaged dependency
// section for an absent one.
#include "Foundation/Core/Pei/FwVol/FwVol.h"
#include "Foundation/Core/Pei/StatusCode/StatusCode.h"
#include "Foundation/Library/FwVol/FwVolRules.h"

extern "C" EFI_STATUS EFIAPI FfsFindSectionData(EFI_PEI_SERVICES **PeiServices, UINT8 SectionType,
                                                EFI_FFS_FILE_HEADER *FfsFileHeader,
                                                VOID **SectionData) {
  if (SectionData == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  *SectionData = nullptr;
  // Files sit on 8-byte boundaries; any other address is no file header.
  if (FfsFileHeader == nullptr || (UINTN)FfsFileHeader % FV_FILE_ALIGNMENT != 0) {
    return EFI_INVALID_PARAMETER;
  }
  const UINT32 FileSize = FfsSize24(FfsFileHeader->Size);
  if (FileSize < FV_FILE_HEADER_SIZE) {
    return EFI_INVALID_PARAMETER;
  }
  const UINT32 Length = FileSize - FV_FILE_HEADER_SIZE;
  UINT8 *Sections = reinterpret_cast<UINT8 *>(FfsFileHeader) + FV_FILE_HEADER_SIZE;
  for (UINT32 Parsed = 0; Parsed < Length; Parsed = FvSectionNext(Sections, Parsed)) {
    const FV_SECTION_CHECK Check = FvSectionCheck(Sections, Parsed, Length);
    if (Check == FvSectionZeroLength) {
      // Stepping by zero would meet this section forever; once the agent resumes,
      // the rest of the file cannot be reached.
      PeiCoreAssertSite(PeiServices, PeiAssertSectionLength);
    }
    if (Check != FvSectionSound) {
      return EFI_INVALID_PARAMETER;
    }
    EFI_COMMON_SECTION_HEADER *Section =
        reinterpret_cast<EFI_COMMON_SECTION_HEADER *>(Sections + Parsed);
    if (Section->Type == SectionType) {
      *SectionData = Section + 1;
      return EFI_SUCCESS;
    }
  }
  return EFI_NOT_FOUND;
}

UINT32 FfsSectionDataLength(const VOID *SectionData) {
  const EFI_COMMON_SECTION_HEADER *Section =
      reinterpret_cast<const EFI_COMMON_SECTION_HEADER *>(SectionData) - 1;
  return FfsSize24(Section->Size) - FV_SECTION_HEADER_SIZE;
}
