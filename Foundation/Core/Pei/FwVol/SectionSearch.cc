/*
 * Exports the section search over the inline walk of SectionSearch.h and recovers a found
 * section's data length from its data pointer alone.
 */
#include "Foundation/Core/Pei/FwVol/SectionSearch.h"

extern "C" EFI_STATUS EFIAPI FfsFindSectionData(EFI_PEI_SERVICES **PeiServices, UINT8 SectionType,
                                                EFI_FFS_FILE_HEADER *FfsFileHeader,
                                                VOID **SectionData) {
  // The walk clears *SectionData before its own checks, so null must stop here.
  if (SectionData == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  UINT32 Length;
  return FfsFindSection(PeiServices, SectionType, FfsFileHeader, SectionData, &Length);
}

UINT32 FfsSectionDataLength(const VOID *SectionData) {
  const EFI_COMMON_SECTION_HEADER *Section =
      reinterpret_cast<const EFI_COMMON_SECTION_HEADER *>(SectionData) - 1;
  return FfsSize24(Section->Size) - FV_SECTION_HEADER_SIZE;
}
