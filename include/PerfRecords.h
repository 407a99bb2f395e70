// The performance table the core keeps in a GUID HOB: start and end time stamps
// under a token and a file name. Later phases, and the stand-in DXE IPL's report,
// read it from the HOB list the core hands over.
#pragma once

#include "EfiTypes.h"
#include "PeiServices.h"

constexpr UINT32 PEI_PERF_MAX_ENTRIES = 50;

struct PERF_MARK {
  UINT64 StartTimeStamp;
  UINT64 EndTimeStamp;
  EFI_GUID Name;
  CHAR16 Token[8];
};
static_assert(sizeof(PERF_MARK) == 0x30);
static_assert(offsetof(PERF_MARK, EndTimeStamp) == 0x08);
static_assert(offsetof(PERF_MARK, Name) == 0x10);
static_assert(offsetof(PERF_MARK, Token) == 0x20);

struct PERF_MARK_TABLE {
  UINT32 NumberOfEntries;
  UINT32 Reserved;
  PERF_MARK Entries[PEI_PERF_MAX_ENTRIES];
  EFI_PEI_PPI_DESCRIPTOR Descriptor;
};
static_assert(sizeof(PERF_MARK_TABLE) == 0x974);
static_assert(offsetof(PERF_MARK_TABLE, Entries) == 0x008);
static_assert(offsetof(PERF_MARK_TABLE, Descriptor) == 0x968);
