#include "boards/q35/ResetVector/PeiCoreLocate.h"

#include "PeImage.h"

namespace {

constexpr UINT32 FFS_HEADER_SIZE = sizeof(EFI_FFS_FILE_HEADER);
constexpr UINT32 SECTION_HEADER_SIZE = sizeof(EFI_COMMON_SECTION_HEADER);
constexpr UINT32 TE_HEADER_SIZE = sizeof(EFI_TE_IMAGE_HEADER);

UINT32 AlignUp(UINT32 Value, UINT32 Alignment) { return (Value + Alignment - 1) & ~(Alignment - 1); }

UINT8 FileState(const EFI_FFS_FILE_HEADER *File, UINT8 PolarityMask) {
  UINT8 State = File->State ^ PolarityMask;
  for (UINT8 Bit = 0x80; Bit != 0; Bit >>= 1) {
    if ((State & Bit) != 0) {
      return Bit;
    }
  }
  return 0;
}

BOOLEAN FileHeaderSumsToZero(const EFI_FFS_FILE_HEADER *File) {
  const auto *Bytes = reinterpret_cast<const UINT8 *>(File);
  UINT8 Sum = 0;
  for (UINT32 Index = 0; Index < FFS_HEADER_SIZE; Index++) {
    if (Index != offsetof(EFI_FFS_FILE_HEADER, State) &&
        Index != offsetof(EFI_FFS_FILE_HEADER, IntegrityCheck) + 1) {
      Sum = (UINT8)(Sum + Bytes[Index]);
    }
  }
  return Sum == 0;
}

// The entry of the first TE section of a file already known to lie inside the
// volume; the entry must land in the image that follows the TE header.
EFI_STATUS TeSectionEntry(const EFI_FFS_FILE_HEADER *File, UINT32 FileSize, UINT32 *EntryPoint) {
  const auto *FileBytes = reinterpret_cast<const UINT8 *>(File);
  UINT32 Offset = FFS_HEADER_SIZE;
  while (Offset + SECTION_HEADER_SIZE <= FileSize) {
    const auto *Section = reinterpret_cast<const EFI_COMMON_SECTION_HEADER *>(FileBytes + Offset);
    const UINT32 SectionSize = FfsSize24(Section->Size);
    if (SectionSize < SECTION_HEADER_SIZE || SectionSize > FileSize - Offset) {
      return EFI_NOT_FOUND;
    }
    if (Section->Type == EFI_SECTION_TE) {
      if (SectionSize < SECTION_HEADER_SIZE + TE_HEADER_SIZE) {
        return EFI_NOT_FOUND;
      }
      const auto *Te = reinterpret_cast<const EFI_TE_IMAGE_HEADER *>(Section + 1);
      if (Te->Signature != EFI_TE_IMAGE_HEADER_SIGNATURE) {
        return EFI_NOT_FOUND;
      }
      const UINT32 TeAddress = (UINT32)(UINTN)Te;
      const UINT32 Entry = TeAddress + Te->AddressOfEntryPoint + TE_HEADER_SIZE - Te->StrippedSize;
      const UINT32 ImageStart = TeAddress + TE_HEADER_SIZE;
      const UINT32 SectionEnd = (UINT32)(UINTN)Section + SectionSize;
      if (Entry < ImageStart || Entry >= SectionEnd) {
        return EFI_NOT_FOUND;
      }
      *EntryPoint = Entry;
      return EFI_SUCCESS;
    }
    Offset += AlignUp(SectionSize, 4);
  }
  return EFI_NOT_FOUND;
}

}  // namespace

EFI_STATUS PeiCoreLocate(const EFI_FIRMWARE_VOLUME_HEADER *Volume, UINT32 *EntryPoint) {
  // Volumes of 2 GiB or more cannot be flash below 4 GiB; refusing them also keeps
  // every offset sum below from wrapping.
  if (Volume->Signature != EFI_FVH_SIGNATURE || Volume->FvLength >= 0x80000000ull ||
      Volume->HeaderLength < sizeof(EFI_FIRMWARE_VOLUME_HEADER) ||
      Volume->HeaderLength > Volume->FvLength) {
    return EFI_INVALID_PARAMETER;
  }
  const UINT32 VolumeSize = (UINT32)Volume->FvLength;
  const UINT8 PolarityMask = (Volume->Attributes & EFI_FVB_ERASE_POLARITY) != 0 ? 0xFF : 0x00;
  const auto *VolumeBytes = reinterpret_cast<const UINT8 *>(Volume);

  UINT32 Offset = Volume->HeaderLength;
  while (Offset <= VolumeSize && VolumeSize - Offset >= FFS_HEADER_SIZE) {
    const auto *File = reinterpret_cast<const EFI_FFS_FILE_HEADER *>(VolumeBytes + Offset);
    const UINT8 State = FileState(File, PolarityMask);
    const UINT32 FileSize = FfsSize24(File->Size);
    if (State == EFI_FILE_HEADER_INVALID) {
      Offset += FFS_HEADER_SIZE;
      continue;
    }
    if (State != EFI_FILE_DATA_VALID && State != EFI_FILE_MARKED_FOR_UPDATE &&
        State != EFI_FILE_DELETED) {
      return EFI_NOT_FOUND;  // erased space or a header under construction: the end
    }
    if (FileSize < FFS_HEADER_SIZE || FileSize > VolumeSize - Offset) {
      return EFI_NOT_FOUND;
    }
    if (State != EFI_FILE_DELETED) {
      if (!FileHeaderSumsToZero(File)) {
        return EFI_NOT_FOUND;
      }
      if (File->Type == EFI_FV_FILETYPE_PEI_CORE) {
        return TeSectionEntry(File, FileSize, EntryPoint);
      }
    }
    Offset += AlignUp(FileSize, 8);
  }
  return EFI_NOT_FOUND;
}
