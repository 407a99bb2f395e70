// How a firmware volume is judged and walked, and where a PE32 or TE image's entry
// point lies: the one statement of these rules. The core's searches, the reset
// vector's search for the core and the host tools (builder, inspector) all use
// it, so what the tools say about a volume is what the firmware does with it.
//
// Header-only, freestanding, no state: the firmware, the simulator and the host
// tools compile it alike. Volumes are outside data, so every read is bounded: the
// walk reads a file header only below FvLength - 24 and a section header only
// inside its file, and every step moves forward by at least a header, so a damaged
// volume ends a walk instead of looping.
#pragma once

#include "FirmwareVolume.h"
#include "PeImage.h"

constexpr UINT32 FV_FILE_HEADER_SIZE = sizeof(EFI_FFS_FILE_HEADER);
constexpr UINT32 FV_SECTION_HEADER_SIZE = sizeof(EFI_COMMON_SECTION_HEADER);
constexpr UINT32 FV_TE_HEADER_SIZE = sizeof(EFI_TE_IMAGE_HEADER);
// Files sit on 8-byte boundaries of the volume, which itself starts on one;
// sections on 4-byte boundaries of their file.
constexpr UINT32 FV_FILE_ALIGNMENT = 8;
constexpr UINT32 FV_SECTION_ALIGNMENT = 4;
// Volumes are read in place in the 32-bit address space: the boot volume ends
// exactly at 4 GiB.
constexpr UINT64 FV_ADDRESS_SPACE_END = 0x100000000ull;

// ---- The volume ---------------------------------------------------------------

enum FV_VOLUME_CHECK : UINT8 {
  FvVolumeUsable,
  FvVolumeMisaligned,        // the header is not on an 8-byte boundary
  FvVolumeNoSignature,       // no "_FVH"
  FvVolumeErasedLength,      // FvLength is all one bits
  FvVolumeHeaderLengthOdd,   // the first file would lie off the files' boundaries
  FvVolumeTooShort,          // FvLength below the header's own size
  FvVolumePastAddressSpace,  // the volume reaches past 4 GiB
};

// Whether the file searches look inside the volume whose header lies at Address.
// A volume that is not usable answers every file search with EFI_INVALID_PARAMETER.
constexpr FV_VOLUME_CHECK FvVolumeCheck(const EFI_FIRMWARE_VOLUME_HEADER *Fv, UINT64 Address) {
  if (Address % FV_FILE_ALIGNMENT != 0) {
    return FvVolumeMisaligned;
  }
  if (Fv->Signature != EFI_FVH_SIGNATURE) {
    return FvVolumeNoSignature;
  }
  if (Fv->FvLength == ~0ull) {
    return FvVolumeErasedLength;
  }
  if (Fv->HeaderLength % FV_FILE_ALIGNMENT != 0) {
    return FvVolumeHeaderLengthOdd;
  }
  if (Fv->FvLength < sizeof(EFI_FIRMWARE_VOLUME_HEADER)) {
    return FvVolumeTooShort;
  }
  // Written as a difference: the sum of the two could wrap.
  if (Address > FV_ADDRESS_SPACE_END || Fv->FvLength > FV_ADDRESS_SPACE_END - Address) {
    return FvVolumePastAddressSpace;
  }
  return FvVolumeUsable;
}

// With the erase polarity set, erased flash reads as all ones and file state bits
// are stored inverted.
constexpr UINT8 FvPolarityMask(UINT32 Attributes) {
  return (Attributes & EFI_FVB_ERASE_POLARITY) != 0 ? 0xFF : 0x00;
}

// ---- Files --------------------------------------------------------------------

// A file's state is its highest state bit (0x80 down to 0x01), 0 when none is set.
constexpr UINT8 FvFileState(UINT8 StoredState, UINT8 PolarityMask) {
  const UINT32 Bits = (UINT8)(StoredState ^ PolarityMask);
  return Bits == 0 ? 0 : (UINT8)(0x80000000u >> __builtin_clz(Bits));
}

// The 24 header bytes added modulo 256 with State and the file checksum counted as
// zero (both change after the header checksum is written); a sound header sums to 0.
// The bytes are added a word at a time in two 16-bit lanes, which 24 bytes cannot
// overflow; the dispatcher checks a header each time it steps over a file.
inline UINT32 FvByteLanes(const UINT8 *Bytes) {
  UINT32 Word;
  __builtin_memcpy(&Word, Bytes, sizeof(Word));
  return (Word & 0x00FF00FFu) + ((Word >> 8) & 0x00FF00FFu);
}

inline UINT8 FvFileHeaderSum(const EFI_FFS_FILE_HEADER *File) {
  static_assert(FV_FILE_HEADER_SIZE == 6 * sizeof(UINT32));
  const UINT8 *Bytes = reinterpret_cast<const UINT8 *>(File);
  const UINT32 Lanes = FvByteLanes(Bytes) + FvByteLanes(Bytes + 4) + FvByteLanes(Bytes + 8) +
                       FvByteLanes(Bytes + 12) + FvByteLanes(Bytes + 16) + FvByteLanes(Bytes + 20);
  return (UINT8)((Lanes & 0xFFFFu) + (Lanes >> 16) - File->State - File->IntegrityCheck.File);
}

// A file's Size: the low three bytes of the header word at 0x14 (State is the
// fourth), read as one word since the walk reads it for every file it steps over.
inline UINT32 FvFileSize(const EFI_FFS_FILE_HEADER *File) {
  UINT32 Word;
  __builtin_memcpy(&Word, File->Size, sizeof(Word));
  return Word & 0x00FFFFFFu;
}

constexpr UINT64 FvFileAlignUp(UINT64 Value) {
  return (Value + FV_FILE_ALIGNMENT - 1) & ~(UINT64)(FV_FILE_ALIGNMENT - 1);
}

enum FV_FILE_CHECK : UINT8 {
  // The walk steps over these and goes on:
  FvFileComplete,       // data valid or marked for update, header sound: a search can match it
  FvFileDeleted,        // stepped over by its size, its header unchecked
  FvFileHeaderInvalid,  // stepped over by the 24 header bytes alone
  // These end the walk; no file after them is searched:
  FvFileErased,         // no state bit: erased space
  FvFileUnfinished,     // header under construction, or header valid without data
  FvFileReservedState,  // state bit 0x40 or 0x80
  FvFileBadChecksum,    // the header does not sum to zero
  FvFileTooSmall,       // Size below the 24-byte header
  FvFilePastVolume,     // Size reaches past FvLength
};

constexpr BOOLEAN FvFileEndsWalk(FV_FILE_CHECK Check) { return Check >= FvFileErased; }

// A walk over one volume's files, from the first (HeaderLength bytes after the
// header) to the last header that starts below FvLength - 24. Base is where this
// build reads the volume's bytes; the volume must have passed FvVolumeCheck.
struct FV_FILE_WALK {
  const UINT8 *Base;
  UINT32 FvLength;
  UINT32 Offset;  // of the header the walk looks at next
  UINT8 PolarityMask;
};

// The walk over Length bytes at Base. A usable volume lies below 4 GiB, so its
// length fits in 32 bits; only one of exactly 4 GiB at address 0 does not, and it
// is walked as one byte shorter, which changes nothing for headers on 8-byte
// boundaries.
inline FV_FILE_WALK FvFileWalkOver(const UINT8 *Base, UINT64 Length, UINT32 HeaderLength,
                                   UINT8 PolarityMask) {
  return {Base, Length > 0xFFFFFFFFu ? 0xFFFFFFFFu : (UINT32)Length, HeaderLength, PolarityMask};
}

inline FV_FILE_WALK FvFileWalkStart(const EFI_FIRMWARE_VOLUME_HEADER *Fv) {
  return FvFileWalkOver(reinterpret_cast<const UINT8 *>(Fv), Fv->FvLength, Fv->HeaderLength,
                        FvPolarityMask(Fv->Attributes));
}

// Moves the walk on by Step bytes, or to the volume's end where that is nearer, so
// that the offset never wraps.
inline VOID FvFileWalkAdvance(FV_FILE_WALK &Walk, UINT32 Step) {
  Walk.Offset = Step > Walk.FvLength - Walk.Offset ? Walk.FvLength : Walk.Offset + Step;
}

// Whether a header at the walk's offset is looked at: a file that starts in the
// volume's last 24 bytes never is.
constexpr BOOLEAN FvFileWalkReaches(const FV_FILE_WALK &Walk) {
  return Walk.FvLength > FV_FILE_HEADER_SIZE && Walk.Offset < Walk.FvLength - FV_FILE_HEADER_SIZE;
}

inline const EFI_FFS_FILE_HEADER *FvFileWalkFile(const FV_FILE_WALK &Walk) {
  return reinterpret_cast<const EFI_FFS_FILE_HEADER *>(Walk.Base + Walk.Offset);
}

// Judges the header at the walk's offset (which FvFileWalkReaches allows) and,
// unless the verdict ends the walk, moves the offset to the next file.
__attribute__((always_inline)) inline FV_FILE_CHECK FvFileWalkStep(FV_FILE_WALK &Walk) {
  const EFI_FFS_FILE_HEADER *File = FvFileWalkFile(Walk);
  const UINT32 Size = FvFileSize(File);
  switch (FvFileState(File->State, Walk.PolarityMask)) {
    case EFI_FILE_DATA_VALID:
    case EFI_FILE_MARKED_FOR_UPDATE:
      if (FvFileHeaderSum(File) != 0) {
        return FvFileBadChecksum;
      }
      if (Size < FV_FILE_HEADER_SIZE) {
        return FvFileTooSmall;
      }
      if (Size > Walk.FvLength - Walk.Offset) {
        return FvFilePastVolume;
      }
      FvFileWalkAdvance(Walk, (UINT32)FvFileAlignUp(Size));
      return FvFileComplete;
    case EFI_FILE_DELETED:
      if (Size < FV_FILE_HEADER_SIZE) {
        return FvFileTooSmall;
      }
      FvFileWalkAdvance(Walk, (UINT32)FvFileAlignUp(Size));
      return FvFileDeleted;
    case EFI_FILE_HEADER_INVALID:
      Walk.Offset += FV_FILE_HEADER_SIZE;
      return FvFileHeaderInvalid;
    case 0:
      return FvFileErased;
    case EFI_FILE_HEADER_CONSTRUCTION:
    case EFI_FILE_HEADER_VALID:
      return FvFileUnfinished;
    default:
      return FvFileReservedState;
  }
}

// Moves the walk past a file that a search returned before (Offset bytes into the
// volume); FALSE when that file gives no place to go on from: outside the volume,
// off the files' boundaries, or too short to step over.
inline BOOLEAN FvFileWalkResume(FV_FILE_WALK &Walk, UINT32 Offset,
                                const EFI_FFS_FILE_HEADER *Previous) {
  if (Walk.FvLength < FV_FILE_HEADER_SIZE || Offset > Walk.FvLength - FV_FILE_HEADER_SIZE ||
      Offset % FV_FILE_ALIGNMENT != 0) {
    return FALSE;
  }
  const UINT32 Size = FvFileSize(Previous);
  if (Size < FV_FILE_HEADER_SIZE) {
    return FALSE;
  }
  Walk.Offset = Offset;
  FvFileWalkAdvance(Walk, (UINT32)FvFileAlignUp(Size));
  return TRUE;
}

// ---- Sections -----------------------------------------------------------------

enum FV_SECTION_CHECK : UINT8 {
  FvSectionSound,
  FvSectionCutShort,    // fewer than 4 bytes of the file left for its header
  FvSectionZeroLength,  // Size 0: the core reports an assertion, the file is damaged
  FvSectionTooSmall,    // Size below the 4-byte header
  FvSectionPastFile,    // Size reaches past the file's end
};

// A section's Size: the low three bytes of its header word (Type is the fourth).
inline UINT32 FvSectionSize(const UINT8 *Section) {
  UINT32 Word;
  __builtin_memcpy(&Word, Section, sizeof(Word));
  return Word & 0x00FFFFFFu;
}

// The section Parsed bytes into a file's Length bytes of sections (its Size - 24),
// Parsed below Length. Anything but FvSectionSound makes the file damaged.
inline FV_SECTION_CHECK FvSectionCheck(const UINT8 *Sections, UINT32 Parsed, UINT32 Length) {
  if (Length - Parsed < FV_SECTION_HEADER_SIZE) {
    return FvSectionCutShort;
  }
  const UINT32 Size = FvSectionSize(Sections + Parsed);
  if (Size == 0) {
    return FvSectionZeroLength;
  }
  if (Size < FV_SECTION_HEADER_SIZE) {
    return FvSectionTooSmall;
  }
  if (Size > Length - Parsed) {
    return FvSectionPastFile;
  }
  return FvSectionSound;
}

// Where the next section starts after a sound one; the walk goes on while it is
// below the file's Length.
inline UINT32 FvSectionNext(const UINT8 *Sections, UINT32 Parsed) {
  return Parsed + ((FvSectionSize(Sections + Parsed) + FV_SECTION_ALIGNMENT - 1) &
                   ~(FV_SECTION_ALIGNMENT - 1));
}

// ---- Entry points of images that run in place -------------------------------

constexpr UINT32 FvRead16(const UINT8 *Bytes) { return (UINT32)Bytes[0] | ((UINT32)Bytes[1] << 8); }
constexpr UINT32 FvRead32(const UINT8 *Bytes) {
  return FvRead16(Bytes) | (FvRead16(Bytes + 2) << 16);
}

constexpr UINT32 FV_DOS_HEADER_SIZE = EFI_IMAGE_DOS_LFANEW_OFFSET + sizeof(UINT32);

// A PE32 section's data (Length bytes): when it starts with "MZ", the PE header
// lies at the low 16 bits of e_lfanew, otherwise the data is the PE header; the
// entry is the data's address plus AddressOfEntryPoint. FALSE when the headers
// read do not lie inside the data.
constexpr BOOLEAN FvPe32EntryOffset(const UINT8 *Image, UINT32 Length, UINT32 *EntryOffset) {
  UINT32 PeHeader = 0;
  if (Length >= 2 && FvRead16(Image) == EFI_IMAGE_DOS_SIGNATURE) {
    if (Length < FV_DOS_HEADER_SIZE) {
      return FALSE;
    }
    PeHeader = FvRead32(Image + EFI_IMAGE_DOS_LFANEW_OFFSET) & 0xFFFF;
  }
  if (PeHeader + EFI_IMAGE_PE_ENTRY_POINT_OFFSET + sizeof(UINT32) > Length) {
    return FALSE;
  }
  *EntryOffset = FvRead32(Image + PeHeader + EFI_IMAGE_PE_ENTRY_POINT_OFFSET);
  return TRUE;
}

// The TE header replaces StrippedSize bytes of the original headers, and entry
// offsets still count from the original image's start: the entry is TE header +
// AddressOfEntryPoint + 40 - StrippedSize, in 32-bit arithmetic. As an offset from
// the TE header. FALSE when the section data is shorter than the TE header.
constexpr BOOLEAN FvTeEntryOffset(const UINT8 *Te, UINT32 Length, UINT32 *EntryOffset) {
  if (Length < FV_TE_HEADER_SIZE) {
    return FALSE;
  }
  const UINT32 Stripped = FvRead16(Te + offsetof(EFI_TE_IMAGE_HEADER, StrippedSize));
  const UINT32 Entry = FvRead32(Te + offsetof(EFI_TE_IMAGE_HEADER, AddressOfEntryPoint));
  *EntryOffset = Entry + FV_TE_HEADER_SIZE - Stripped;
  return TRUE;
}

// Whether an entry lands in the image bytes that follow the TE header in its
// section (Length bytes of data); an entry below them wraps to a large offset.
constexpr BOOLEAN FvTeEntryInImage(UINT32 EntryOffset, UINT32 Length) {
  return EntryOffset >= FV_TE_HEADER_SIZE && EntryOffset < Length;
}

constexpr BOOLEAN FvPe32EntryInImage(UINT32 EntryOffset, UINT32 Length) {
  return EntryOffset < Length;
}

// ---- The reset vector's search for the PEI core -----------------------------

enum FV_CORE_SEARCH : UINT8 {
  FvCoreFound,
  FvCoreNoFile,         // the walk ends before a complete PEI core file
  FvCoreNoTeSection,    // the file has no TE section before its end or a damaged section
  FvCoreTeCutShort,     // the TE section is shorter than a TE header
  FvCoreNoTeSignature,  // the TE header lacks "VZ"
  FvCoreEntryOutside,   // the entry lies outside the image that follows the TE header
};

struct FV_CORE_FOUND {
  const EFI_FFS_FILE_HEADER *File;  // the first PEI core file, once the walk reaches one
  const UINT8 *Te;                  // its TE header, once one is found
  UINT32 EntryOffset;               // from the TE header
};

// The first complete PEI core file the file walk reaches and the entry of its first
// TE section, which must lie in the image after the TE header.
inline FV_CORE_SEARCH FvPeiCoreSearch(FV_FILE_WALK Walk, FV_CORE_FOUND *Found) {
  *Found = {nullptr, nullptr, 0};
  while (FvFileWalkReaches(Walk)) {
    const EFI_FFS_FILE_HEADER *File = FvFileWalkFile(Walk);
    const FV_FILE_CHECK Check = FvFileWalkStep(Walk);
    if (FvFileEndsWalk(Check)) {
      return FvCoreNoFile;
    }
    if (Check != FvFileComplete || File->Type != EFI_FV_FILETYPE_PEI_CORE) {
      continue;
    }
    Found->File = File;
    const UINT8 *Sections = reinterpret_cast<const UINT8 *>(File) + FV_FILE_HEADER_SIZE;
    const UINT32 Length = FfsSize24(File->Size) - FV_FILE_HEADER_SIZE;
    for (UINT32 Parsed = 0; Parsed < Length; Parsed = FvSectionNext(Sections, Parsed)) {
      if (FvSectionCheck(Sections, Parsed, Length) != FvSectionSound) {
        return FvCoreNoTeSection;
      }
      const auto *Section = reinterpret_cast<const EFI_COMMON_SECTION_HEADER *>(Sections + Parsed);
      if (Section->Type != EFI_SECTION_TE) {
        continue;
      }
      Found->Te = reinterpret_cast<const UINT8 *>(Section + 1);
      const UINT32 TeLength = FfsSize24(Section->Size) - FV_SECTION_HEADER_SIZE;
      if (!FvTeEntryOffset(Found->Te, TeLength, &Found->EntryOffset)) {
        return FvCoreTeCutShort;
      }
      if (FvRead16(Found->Te) != EFI_TE_IMAGE_HEADER_SIGNATURE) {
        return FvCoreNoTeSignature;
      }
      return FvTeEntryInImage(Found->EntryOffset, TeLength) ? FvCoreFound : FvCoreEntryOutside;
    }
    return FvCoreNoTeSection;
  }
  return FvCoreNoFile;
}
