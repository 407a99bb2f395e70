// The file walk behind both file searches, on the shared volume rules: volumes
// come from flash or from a platform PEIM, so the walk trusts nothing but FvLength
// and ends at the first damaged header.
#include "Foundation/Core/Pei/FwVol/FwVol.h"
#include "Foundation/Library/FwVol/FwVolRules.h"

namespace {

BOOLEAN FileTypeMatches(UINT8 Type, UINT8 SearchType, BOOLEAN PeimOnly) {
  if (PeimOnly) {
    return Type == EFI_FV_FILETYPE_PEIM || Type == EFI_FV_FILETYPE_COMBINED_PEIM_DRIVER;
  }
  return SearchType == EFI_FV_FILETYPE_ALL || Type == SearchType;
}

}  // namespace

EFI_STATUS FindNextFileOfType(UINT8 SearchType, EFI_FIRMWARE_VOLUME_HEADER *Fv,
                              EFI_FFS_FILE_HEADER **FileHeader, BOOLEAN PeimOnly,
                              FFS_SEARCH_END *End) {
  FFS_SEARCH_END Ignored;
  FFS_SEARCH_END &Stop = End != nullptr ? *End : Ignored;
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
    if (Check == FvFileComplete && FileTypeMatches(File->Type, SearchType, PeimOnly)) {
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
