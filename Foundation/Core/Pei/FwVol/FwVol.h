// Volume, file and section search over firmware volumes read in place.
#pragma once

#include "DispatchRecordHob.h"
#include "Foundation/Core/Pei/PeiMain/PeiCore.h"

extern "C" {
EFI_STATUS EFIAPI FfsFindNextVolume(EFI_PEI_SERVICES **PeiServices, UINT8 Instance,
                                    EFI_FIRMWARE_VOLUME_HEADER **FwVolHeader);
EFI_STATUS EFIAPI FfsFindNextFile(EFI_PEI_SERVICES **PeiServices, UINT8 SearchType,
                                  EFI_FIRMWARE_VOLUME_HEADER *FwVolHeader,
                                  EFI_FFS_FILE_HEADER **FileHeader);
EFI_STATUS EFIAPI FfsFindSectionData(EFI_PEI_SERVICES **PeiServices, UINT8 SectionType,
                                     EFI_FFS_FILE_HEADER *FfsFileHeader, VOID **SectionData);
}

// The worker behind both file searches (FileSearch.h has the dispatcher's PEIM-only
// one); it needs no private data. When it finds nothing, End (if given) says where
// the search stopped and why.
EFI_STATUS FindNextFileOfType(UINT8 SearchType, EFI_FIRMWARE_VOLUME_HEADER *FwVolHeader,
                              EFI_FFS_FILE_HEADER **FileHeader, BOOLEAN PeimOnly,
                              FFS_SEARCH_END *End = nullptr);
// Bytes after the section header of a section that FfsFindSectionData found (it
// finds only sections that hold their own header and lie inside their file).
UINT32 FfsSectionDataLength(const VOID *SectionData);
