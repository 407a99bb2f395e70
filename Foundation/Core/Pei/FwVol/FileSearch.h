// The file walk behind both file searches, on the shared volume rules: volumes
// come from flash or from a platform PEIM, so the walk trusts nothing but FvLength
// and ends at the first damaged header. Inline, so that the dispatcher's search,
// which runs for every file of every pass, is compiled into its loop.
#pragma once

#include "Foundation/Core/Pei/FwVol/FwVol.h"
#include "Foundation/Library/FwVol/FwVolRules.h"

template <BOOLEAN PeimOnly>
inline BOOLEAN FfsFileTypeMatches(UINT8 Type, UINT8 SearchType) {
  if (PeimOnly) {
    return Type == EFI_FV_FILETYPE_PEIM || Type == EFI_FV_FILETYPE_COMBINED_PEIM_DRIVER;
  }
  return SearchType == EFI_FV_FILETYPE_ALL || Type == SearchType;
}

// The search, made once for each kind of match so that the PEIM-only search carries
// no test it does not need.
template <BOOLEAN PeimOnly>
inline EFI_STATUS FfsFileSearch(UINT8 SearchType, EFI_FIRMWARE_VOLUME_HEADER *Fv,
                                EFI_FFS_FILE_HEADER **FileHeader, FFS_SEARCH_END &Stop) {
  if (Fv == nullptr || FileHeader == nullptr) {
    Stop = {0, FFS_SEARCH_VOLUME_REFUSED, FvVolumeNoSignature};
    return EFI_INVALID_PARAMETER;
  }
  const FV_VOLUME_CHECK Volume = FvVolumeCheck(Fv, (UINTN)Fv);
  if (Volume != FvVolumeUsable) {
    Stop = {0, FFS_SEARCH_VOLUME_REFUSED, Volume};
    return EFI_INVALID_PARAMETER;
  }
  FV_FILE_WALK Walk = FvFileWalkStart(Fv);
  // A previous file below the volume wraps to a large offset, outside it.
  if (*FileHeader != nullptr) {
    const UINT32 Previous = (UINT32)((UINTN)*FileHeader - (UINTN)Fv);
    if (!FvFileWalkResume(Walk, Previous, *FileHeader)) {
      Stop = {Previous, FFS_SEARCH_BAD_POSITION, 0};
      return EFI_NOT_FOUND;
    }
  }
  while (FvFileWalkReaches(Walk)) {
    EFI_FFS_FILE_HEADER *File = const_cast<EFI_FFS_FILE_HEADER *>(FvFileWalkFile(Walk));
    const UINT32 Offset = (UINT32)Walk.Offset;
    const FV_FILE_CHECK Check = FvFileWalkStep(Walk);
    if (Check == FvFileComplete && FfsFileTypeMatches<PeimOnly>(File->Type, SearchType)) {
      *FileHeader = File;
      return EFI_SUCCESS;
    }
    if (FvFileEndsWalk(Check)) {
      Stop = {Offset, FFS_SEARCH_FILE_ENDS_WALK, Check};
      return EFI_NOT_FOUND;
    }
  }
  Stop = {(UINT32)Walk.Offset, FFS_SEARCH_END_OF_VOLUME, 0};
  return EFI_NOT_FOUND;
}

// The PEIM-only search the dispatcher uses. When it finds nothing, End says where
// the search stopped and why.
inline EFI_STATUS FindNextPeimFile(EFI_FIRMWARE_VOLUME_HEADER *FwVolHeader,
                                   EFI_FFS_FILE_HEADER **FileHeader, FFS_SEARCH_END &End) {
  return FfsFileSearch<TRUE>(EFI_FV_FILETYPE_ALL, FwVolHeader, FileHeader, End);
}
