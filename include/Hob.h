// Hand-off block formats: the list the core builds and hands to the DXE IPL.
#pragma once

#include "EfiTypes.h"

// Lays out hand-off blocks as exact byte records, so that the code that builds the list and the
// phase that later walks it agree on them. Each record opens with the same eight-byte header: a
// reader picks the layout by HobType and adds HobLength to reach the next block, until it meets
// the end-of-list type. The static_asserts pin sizes and offsets, because separately built readers
// depend on them.
constexpr UINT16 EFI_HOB_TYPE_HANDOFF = 0x0001;
constexpr UINT16 EFI_HOB_TYPE_MEMORY_ALLOCATION = 0x0002;
constexpr UINT16 EFI_HOB_TYPE_RESOURCE_DESCRIPTOR = 0x0003;
constexpr UINT16 EFI_HOB_TYPE_GUID_EXTENSION = 0x0004;
constexpr UINT16 EFI_HOB_TYPE_FV = 0x0005;
constexpr UINT16 EFI_HOB_TYPE_CPU = 0x0006;
constexpr UINT16 EFI_HOB_TYPE_PEI_MEMORY_POOL = 0x0007;
constexpr UINT16 EFI_HOB_TYPE_END_OF_HOB_LIST = 0xFFFF;

constexpr UINT32 EFI_HOB_HANDOFF_TABLE_VERSION = 9;
constexpr EFI_MEMORY_TYPE EFI_BOOT_SERVICES_DATA = 4;
constexpr EFI_MEMORY_TYPE EFI_STACK_MEMORY_TYPE = 7;  // what the stack HOB is written with

// The largest HOB a 16-bit length can describe, kept a multiple of 8.
constexpr UINT16 EFI_HOB_MAX_LENGTH = 0xFFF8;

struct EFI_HOB_GENERIC_HEADER {
  UINT16 HobType;
  // Counts the whole block, header included, so a bare end marker has length 8.
  UINT16 HobLength;
  UINT32 Reserved;
};
static_assert(sizeof(EFI_HOB_GENERIC_HEADER) == 8);

struct EFI_HOB_HANDOFF_INFO_TABLE {
  EFI_HOB_GENERIC_HEADER Header;
  UINT32 Version;
  EFI_BOOT_MODE BootMode;
  EFI_PHYSICAL_ADDRESS EfiMemoryTop;
  EFI_PHYSICAL_ADDRESS EfiMemoryBottom;
  // This and EfiFreeMemoryBottom bound the memory still unused, inside the wider range given by
  // EfiMemoryTop and EfiMemoryBottom.
  EFI_PHYSICAL_ADDRESS EfiFreeMemoryTop;
  EFI_PHYSICAL_ADDRESS EfiFreeMemoryBottom;
  EFI_PHYSICAL_ADDRESS EfiEndOfHobList;
};
static_assert(sizeof(EFI_HOB_HANDOFF_INFO_TABLE) == 0x38);
static_assert(offsetof(EFI_HOB_HANDOFF_INFO_TABLE, Version) == 0x08);
static_assert(offsetof(EFI_HOB_HANDOFF_INFO_TABLE, BootMode) == 0x0C);
static_assert(offsetof(EFI_HOB_HANDOFF_INFO_TABLE, EfiMemoryTop) == 0x10);
static_assert(offsetof(EFI_HOB_HANDOFF_INFO_TABLE, EfiMemoryBottom) == 0x18);
static_assert(offsetof(EFI_HOB_HANDOFF_INFO_TABLE, EfiFreeMemoryTop) == 0x20);
static_assert(offsetof(EFI_HOB_HANDOFF_INFO_TABLE, EfiFreeMemoryBottom) == 0x28);
static_assert(offsetof(EFI_HOB_HANDOFF_INFO_TABLE, EfiEndOfHobList) == 0x30);

struct EFI_HOB_MEMORY_ALLOCATION {
  EFI_HOB_GENERIC_HEADER Header;
  EFI_GUID Name;
  EFI_PHYSICAL_ADDRESS MemoryBaseAddress;
  UINT64 MemoryLength;
  EFI_MEMORY_TYPE MemoryType;
  // Fills 0x2C to 0x30. Without it a compiler that aligns UINT64 to 4 would end the record at
  // 0x2C, and the next HOB would lose its 8-byte alignment.
  UINT8 Reserved[4];
};
static_assert(sizeof(EFI_HOB_MEMORY_ALLOCATION) == 0x30);
static_assert(offsetof(EFI_HOB_MEMORY_ALLOCATION, Name) == 0x08);
static_assert(offsetof(EFI_HOB_MEMORY_ALLOCATION, MemoryBaseAddress) == 0x18);
static_assert(offsetof(EFI_HOB_MEMORY_ALLOCATION, MemoryLength) == 0x20);
static_assert(offsetof(EFI_HOB_MEMORY_ALLOCATION, MemoryType) == 0x28);
static_assert(offsetof(EFI_HOB_MEMORY_ALLOCATION, Reserved) == 0x2C);

// A GUID HOB: the header and name, then the data (at offset 0x18).
struct EFI_HOB_GUID_TYPE {
  EFI_HOB_GENERIC_HEADER Header;
  EFI_GUID Name;
};
static_assert(sizeof(EFI_HOB_GUID_TYPE) == 0x18);
static_assert(offsetof(EFI_HOB_GUID_TYPE, Name) == 0x08);
