// The section search of one file, in line: the dependency search runs for every
// PEIM file of every pass. Only the file's Size bounds it: a section whose header or
// body would reach past the file's end is a damaged file, answered with
// EFI_INVALID_PARAMETER, so that callers can tell it from a file that simply lacks
// the section (EFI_NOT_FOUND): the dispatcher must not take a damaged dependency
// section for an absent one.
#pragma once

#include "Foundation/Core/Pei/FwVol/FwVol.h"
#include "Foundation/Core/Pei/StatusCode/StatusCode.h"
#include "Foundation/Library/FwVol/FwVolRules.h"

// The walk behind both searches, made once without a fallback type for the
// dependency search, which runs for every PEIM file of every pass.
template <BOOLEAN WithFallback>
inline EFI_STATUS FfsSectionSearch(EFI_PEI_SERVICES **PeiServices, UINT8 SectionType,
                                   UINT8 Fallback, EFI_FFS_FILE_HEADER *FfsFileHeader,
                                   VOID **SectionData, UINT32 *DataLength, UINT8 *FoundType) {
  *SectionData = nullptr;
  // Files sit on 8-byte boundaries; any other address is no file header.
  if (FfsFileHeader == nullptr || (UINTN)FfsFileHeader % FV_FILE_ALIGNMENT != 0) {
    return EFI_INVALID_PARAMETER;
  }
  const UINT32 FileSize = FvFileSize(FfsFileHeader);
  if (FileSize < FV_FILE_HEADER_SIZE) {
    return EFI_INVALID_PARAMETER;
  }
  const UINT32 Length = FileSize - FV_FILE_HEADER_SIZE;
  UINT8 *Sections = reinterpret_cast<UINT8 *>(FfsFileHeader) + FV_FILE_HEADER_SIZE;
  EFI_COMMON_SECTION_HEADER *Found = nullptr;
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
      Found = Section;
      break;
    }
    if (WithFallback && Section->Type == Fallback && Found == nullptr) {
      Found = Section;
    }
  }
  if (Found == nullptr) {
    return EFI_NOT_FOUND;
  }
  *SectionData = Found + 1;
  *DataLength = FvSectionSize(Found->Size) - FV_SECTION_HEADER_SIZE;
  *FoundType = Found->Type;
  return EFI_SUCCESS;
}

// FfsFindSectionData that also gives the section's data length.
inline EFI_STATUS FfsFindSection(EFI_PEI_SERVICES **PeiServices, UINT8 SectionType,
                                 EFI_FFS_FILE_HEADER *FfsFileHeader, VOID **SectionData,
                                 UINT32 *DataLength) {
  UINT8 Found;
  return FfsSectionSearch<FALSE>(PeiServices, SectionType, SectionType, FfsFileHeader, SectionData,
                                 DataLength, &Found);
}

// The first section of SectionType or, when the file has none, its first of
// Fallback, with its type in *FoundType: in one walk, what a search for SectionType
// and then one for Fallback would answer (a damaged section ends both alike).
inline EFI_STATUS FfsFindSectionOr(EFI_PEI_SERVICES **PeiServices, UINT8 SectionType,
                                   UINT8 Fallback, EFI_FFS_FILE_HEADER *FfsFileHeader,
                                   VOID **SectionData, UINT32 *DataLength, UINT8 *FoundType) {
  return FfsSectionSearch<TRUE>(PeiServices, SectionType, Fallback, FfsFileHeader, SectionData,
                                DataLength, FoundType);
}
