#include "boards/q35/ResetVector/PeiCoreLocate.h"

#include "Foundation/Library/FwVol/FwVolRules.h"

namespace {

// The entry of the first TE section of a file the walk judged complete (so inside
// the volume); the entry must land in the image that follows the TE header.
EFI_STATUS TeSectionEntry(const EFI_FFS_FILE_HEADER *File, UINT32 *EntryPoint) {
  const auto *Sections = reinterpret_cast<const UINT8 *>(File) + FV_FILE_HEADER_SIZE;
  const UINT32 Length = FfsSize24(File->Size) - FV_FILE_HEADER_SIZE;
  for (UINT32 Parsed = 0; Parsed < Length; Parsed = FvSectionNext(Sections, Parsed)) {
    if (FvSectionCheck(Sections, Parsed, Length) != FvSectionSound) {
      return EFI_NOT_FOUND;
    }
    const auto *Section = reinterpret_cast<const EFI_COMMON_SECTION_HEADER *>(Sections + Parsed);
    if (Section->Type != EFI_SECTION_TE) {
      continue;
    }
    const auto *Te = reinterpret_cast<const UINT8 *>(Section + 1);
    const UINT32 TeLength = FfsSize24(Section->Size) - FV_SECTION_HEADER_SIZE;
    UINT32 Offset = 0;
    if (!FvTeEntryOffset(Te, TeLength, &Offset) ||
        FvRead16(Te) != EFI_TE_IMAGE_HEADER_SIGNATURE || !FvTeEntryInImage(Offset, TeLength)) {
      return EFI_NOT_FOUND;
    }
    *EntryPoint = (UINT32)(UINTN)Te + Offset;
    return EFI_SUCCESS;
  }
  return EFI_NOT_FOUND;
}

}  // namespace

EFI_STATUS PeiCoreLocate(const EFI_FIRMWARE_VOLUME_HEADER *Volume, UINT32 *EntryPoint) {
  if (FvVolumeCheck(Volume, (UINTN)Volume) != FvVolumeUsable) {
    return EFI_INVALID_PARAMETER;
  }
  for (FV_FILE_WALK Walk = FvFileWalkStart(Volume); FvFileWalkReaches(Walk);) {
    const EFI_FFS_FILE_HEADER *File = FvFileWalkFile(Walk);
    const FV_FILE_CHECK Check = FvFileWalkStep(Walk);
    if (Check == FvFileComplete && File->Type == EFI_FV_FILETYPE_PEI_CORE) {
      return TeSectionEntry(File, EntryPoint);
    }
    if (FvFileEndsWalk(Check)) {
      return EFI_NOT_FOUND;
    }
  }
  return EFI_NOT_FOUND;
}
