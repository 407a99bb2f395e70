// The file walk behind both file searches. Volumes come from flash or from a
// platform PEIM, so the walk trusts nothing but FvLength: it never reads a header
// that does not lie wholly inside the volume, and every step moves forward by at
// least one header, so a damaged volume ends the search instead of looping.
#include "Foundation/Core/Pei/FwVol/FwVol.h"

namespace {

constexpr UINT32 FFS_HEADER_SIZE = sizeof(EFI_FFS_FILE_HEADER);
constexpr UINT64 ADDRESS_SPACE_END = 0x100000000ull;

// Files sit on 8-byte boundaries of the volume, which itself starts on one.
constexpr UINTN FFS_FILE_ALIGNMENT = 8;

constexpr UINT32 AlignFileSize(UINT32 Size) { return (Size + 7) & ~7u; }

// The state is the highest state bit that is set; erased flash (all ones with the
// erase polarity set, all zeros without) has none.
UINT8 FileState(const EFI_FFS_FILE_HEADER *File, UINT8 PolarityMask) {
  UINT8 Bits = File->State ^ PolarityMask;
  for (UINT8 Bit = 0x80; Bit != 0; Bit >>= 1) {
    if ((Bits & Bit) != 0) {
      return Bit;
    }
  }
  return 0;
}

// The header bytes sum to zero with State and the file checksum counted as zero:
// both change after the header checksum is written.
BOOLEAN HeaderChecksumHolds(const EFI_FFS_FILE_HEADER *File) {
  const UINT8 *Bytes = reinterpret_cast<const UINT8 *>(File);
  UINT8 Sum = 0;
  for (UINT32 Index = 0; Index < FFS_HEADER_SIZE; Index++) {
    Sum = (UINT8)(Sum + Bytes[Index]);
  }
  Sum = (UINT8)(Sum - File->State - File->IntegrityCheck.File);
  return Sum == 0;
}

BOOLEAN FileTypeMatches(UINT8 Type, UINT8 SearchType, BOOLEAN PeimOnly) {
  if (PeimOnly) {
    return Type == EFI_FV_FILETYPE_PEIM || Type == EFI_FV_FILETYPE_COMBINED_PEIM_DRIVER;
  }
  return SearchType == EFI_FV_FILETYPE_ALL || Type == SearchType;
}

BOOLEAN VolumeIsUsable(const EFI_FIRMWARE_VOLUME_HEADER *Fv) {
  if ((UINTN)Fv % FFS_FILE_ALIGNMENT != 0) {
    return FALSE;
  }
  if (Fv->Signature != EFI_FVH_SIGNATURE || Fv->FvLength == ~0ull) {
    return FALSE;
  }
  // The header's own fields must lie inside the volume, and the volume inside the
  // 32-bit address space: the boot volume ends exactly at 4 GiB.
  return Fv->HeaderLength % FFS_FILE_ALIGNMENT == 0 &&
         Fv->FvLength >= sizeof(EFI_FIRMWARE_VOLUME_HEADER) &&
         (UINT64)(UINTN)Fv + Fv->FvLength <= ADDRESS_SPACE_END;
}

}  // namespace

EFI_STATUS FindNextFileOfType(UINT8 SearchType, EFI_FIRMWARE_VOLUME_HEADER *Fv,
                              EFI_FFS_FILE_HEADER **FileHeader, BOOLEAN PeimOnly) {
  if (Fv == nullptr || FileHeader == nullptr || !VolumeIsUsable(Fv)) {
    return EFI_INVALID_PARAMETER;
  }
  const UINTN Base = (UINTN)Fv;
  const UINT64 FvLength = Fv->FvLength;
  UINT64 Offset;
  if (*FileHeader == nullptr) {
    Offset = Fv->HeaderLength;
  } else {
    // A previous file outside the volume or off the files' boundaries, or one too
    // short to step over, gives no place to continue from. An address below the volume wraps to a large offset.
    const UINT64 Previous = (UINT32)((UINTN)*FileHeader - Base);
    if (Previous + FFS_HEADER_SIZE > FvLength || Previous % FFS_FILE_ALIGNMENT != 0) {
      return EFI_NOT_FOUND;
    }
    const UINT32 Size = FfsSize24((*FileHeader)->Size);
    if (Size < FFS_HEADER_SIZE) {
      return EFI_NOT_FOUND;
    }
    Offset = Previous + AlignFileSize(Size);
  }

  const UINT64 Limit = FvLength - FFS_HEADER_SIZE;
  const UINT8 PolarityMask = (Fv->Attributes & EFI_FVB_ERASE_POLARITY) != 0 ? 0xFF : 0x00;
  while (Offset < Limit) {
    EFI_FFS_FILE_HEADER *File = reinterpret_cast<EFI_FFS_FILE_HEADER *>(Base + (UINTN)Offset);
    const UINT32 Size = FfsSize24(File->Size);
    switch (FileState(File, PolarityMask)) {
      case EFI_FILE_DATA_VALID:
      case EFI_FILE_MARKED_FOR_UPDATE:
        if (!HeaderChecksumHolds(File)) {
          return EFI_NOT_FOUND;
        }
        if (Size < FFS_HEADER_SIZE || Offset + Size > FvLength) {
          return EFI_NOT_FOUND;
        }
        if (FileTypeMatches(File->Type, SearchType, PeimOnly)) {
          *FileHeader = File;
          return EFI_SUCCESS;
        }
        Offset += AlignFileSize(Size);
        break;
      case EFI_FILE_DELETED:
        if (Size < FFS_HEADER_SIZE) {
          return EFI_NOT_FOUND;
        }
        Offset += AlignFileSize(Size);
        break;
      case EFI_FILE_HEADER_INVALID:
        Offset += FFS_HEADER_SIZE;
        break;
      default:
        // Erased space or a header still being written: nothing valid follows.
        return EFI_NOT_FOUND;
    }
  }
  return EFI_NOT_FOUND;
}
