// Firmware volume, FFS file and section layouts as they lie in flash.
#pragma once

#include "EfiTypes.h"

constexpr UINT32 EFI_FVH_SIGNATURE = 0x4856465F;  // "_FVH"
constexpr UINT32 EFI_FVB_ERASE_POLARITY = 0x00000800;

// One run of NumBlocks equal blocks of BlockLength bytes each; a run of zero blocks of zero length
// ends the map.
struct EFI_FV_BLOCK_MAP_ENTRY {
  UINT32 NumBlocks;
  UINT32 BlockLength;
};
static_assert(sizeof(EFI_FV_BLOCK_MAP_ENTRY) == 8);

// The fixed part of the header, with room for one map entry. The real header is longer, so step
// over it by HeaderLength, not by sizeof: one run plus the terminator gives 0x38 + 2 * 8 = 0x48
// bytes.
struct EFI_FIRMWARE_VOLUME_HEADER {
  UINT8 ZeroVector[16];
  EFI_GUID FileSystemGuid;
  // Counts the whole volume, header included.
  UINT64 FvLength;
  UINT32 Signature;
  UINT32 Attributes;
  UINT16 HeaderLength;
  // Chosen so that the header's 16-bit words, over HeaderLength bytes, sum to zero.
  UINT16 Checksum;
  UINT8 Reserved[3];
  UINT8 Revision;
  EFI_FV_BLOCK_MAP_ENTRY FvBlockMap[1];
};
static_assert(offsetof(EFI_FIRMWARE_VOLUME_HEADER, FvLength) == 0x20);
static_assert(offsetof(EFI_FIRMWARE_VOLUME_HEADER, Signature) == 0x28);
static_assert(offsetof(EFI_FIRMWARE_VOLUME_HEADER, Attributes) == 0x2C);
static_assert(offsetof(EFI_FIRMWARE_VOLUME_HEADER, HeaderLength) == 0x30);
static_assert(offsetof(EFI_FIRMWARE_VOLUME_HEADER, Checksum) == 0x32);
static_assert(offsetof(EFI_FIRMWARE_VOLUME_HEADER, FvBlockMap) == 0x38);
static_assert(sizeof(EFI_FIRMWARE_VOLUME_HEADER) == 0x40);

// File types.
constexpr UINT8 EFI_FV_FILETYPE_ALL = 0x00;
constexpr UINT8 EFI_FV_FILETYPE_RAW = 0x01;
constexpr UINT8 EFI_FV_FILETYPE_FREEFORM = 0x02;
constexpr UINT8 EFI_FV_FILETYPE_SECURITY_CORE = 0x03;
constexpr UINT8 EFI_FV_FILETYPE_PEI_CORE = 0x04;
constexpr UINT8 EFI_FV_FILETYPE_DXE_CORE = 0x05;
constexpr UINT8 EFI_FV_FILETYPE_PEIM = 0x06;
constexpr UINT8 EFI_FV_FILETYPE_DRIVER = 0x07;
constexpr UINT8 EFI_FV_FILETYPE_COMBINED_PEIM_DRIVER = 0x08;
constexpr UINT8 EFI_FV_FILETYPE_APPLICATION = 0x09;
constexpr UINT8 EFI_FV_FILETYPE_FIRMWARE_VOLUME_IMAGE = 0x0B;
constexpr UINT8 EFI_FV_FILETYPE_FFS_PAD = 0xF0;

// File state bits (read inverted when the volume's erase polarity is set).
constexpr UINT8 EFI_FILE_HEADER_CONSTRUCTION = 0x01;
constexpr UINT8 EFI_FILE_HEADER_VALID = 0x02;
// The highest bit set tells the state. With erase polarity set, a stored 0xF8 inverts to 0x07,
// whose highest bit is this one: the file is complete.
constexpr UINT8 EFI_FILE_DATA_VALID = 0x04;
constexpr UINT8 EFI_FILE_MARKED_FOR_UPDATE = 0x08;
constexpr UINT8 EFI_FILE_DELETED = 0x10;
constexpr UINT8 EFI_FILE_HEADER_INVALID = 0x20;

// File attribute bits.
constexpr UINT8 FFS_ATTRIB_TAIL_PRESENT = 0x01;
constexpr UINT8 FFS_ATTRIB_RECOVERY = 0x02;
constexpr UINT8 FFS_ATTRIB_HEADER_EXTENSION = 0x04;
// A three-bit code in bits 3-5, not a byte count: shift right by 3 to get 0-7.
constexpr UINT8 FFS_ATTRIB_DATA_ALIGNMENT = 0x38;
// When this bit is clear, the File checksum holds FFS_FIXED_CHECKSUM instead of a sum over the
// data.
constexpr UINT8 FFS_ATTRIB_CHECKSUM = 0x40;
constexpr UINT8 FFS_FIXED_CHECKSUM = 0xAA;

struct EFI_FFS_INTEGRITY_CHECK {
  // Computed with File and State taken as zero, so later state changes do not spoil it.
  UINT8 Header;
  UINT8 File;
};

struct EFI_FFS_FILE_HEADER {
  EFI_GUID Name;
  EFI_FFS_INTEGRITY_CHECK IntegrityCheck;
  UINT8 Type;
  UINT8 Attributes;
  // Includes the 24 header bytes; read it with FfsSize24.
  UINT8 Size[3];
  UINT8 State;
};
static_assert(sizeof(EFI_FFS_FILE_HEADER) == 24);
static_assert(offsetof(EFI_FFS_FILE_HEADER, IntegrityCheck) == 0x10);
static_assert(offsetof(EFI_FFS_FILE_HEADER, Type) == 0x12);
static_assert(offsetof(EFI_FFS_FILE_HEADER, Attributes) == 0x13);
static_assert(offsetof(EFI_FFS_FILE_HEADER, Size) == 0x14);
static_assert(offsetof(EFI_FFS_FILE_HEADER, State) == 0x17);

// Section types.
constexpr UINT8 EFI_SECTION_COMPRESSION = 0x01;
constexpr UINT8 EFI_SECTION_GUID_DEFINED = 0x02;
constexpr UINT8 EFI_SECTION_PE32 = 0x10;
constexpr UINT8 EFI_SECTION_PIC = 0x11;
constexpr UINT8 EFI_SECTION_TE = 0x12;
constexpr UINT8 EFI_SECTION_DXE_DEPEX = 0x13;
constexpr UINT8 EFI_SECTION_VERSION = 0x14;
constexpr UINT8 EFI_SECTION_USER_INTERFACE = 0x15;
constexpr UINT8 EFI_SECTION_COMPATIBILITY16 = 0x16;
constexpr UINT8 EFI_SECTION_FIRMWARE_VOLUME_IMAGE = 0x17;
constexpr UINT8 EFI_SECTION_FREEFORM_SUBTYPE_GUID = 0x18;
constexpr UINT8 EFI_SECTION_RAW = 0x19;
constexpr UINT8 EFI_SECTION_PEI_DEPEX = 0x1B;

// Size includes these four bytes. The next section starts at the following 4-byte boundary,
// counted from the start of the section area.
struct EFI_COMMON_SECTION_HEADER {
  UINT8 Size[3];
  UINT8 Type;
};
static_assert(sizeof(EFI_COMMON_SECTION_HEADER) == 4);

// 24-bit little-endian size fields of file and section headers.
constexpr UINT32 FfsSize24(const UINT8 Size[3]) {
  // Lowest byte first: {0x34, 0x12, 0x00} gives 0x1234. The result cannot exceed 0xFFFFFF.
  return (UINT32)Size[0] | ((UINT32)Size[1] << 8) | ((UINT32)Size[2] << 16);
}

// Dependency expression opcodes (PEI subset; the others are invalid here).
constexpr UINT8 EFI_DEP_BEFORE = 0x00;
constexpr UINT8 EFI_DEP_AFTER = 0x01;
// A 16-byte GUID follows the opcode, so a walk must advance 17 bytes here.
constexpr UINT8 EFI_DEP_PUSH = 0x02;
// Operators follow their operands and work on a stack: PUSH a, PUSH b, AND, END takes 17 + 17 + 1
// + 1 = 36 bytes.
constexpr UINT8 EFI_DEP_AND = 0x03;
constexpr UINT8 EFI_DEP_OR = 0x04;
constexpr UINT8 EFI_DEP_NOT = 0x05;
constexpr UINT8 EFI_DEP_TRUE = 0x06;
constexpr UINT8 EFI_DEP_FALSE = 0x07;
constexpr UINT8 EFI_DEP_END = 0x08;
constexpr UINT8 EFI_DEP_SOR = 0x09;
