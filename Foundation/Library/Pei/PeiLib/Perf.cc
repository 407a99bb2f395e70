#include "Foundation/Library/Pei/PeiLib/Perf.h"

#include "Foundation/Core/Pei/Hob/HobServices.h"
#include "Foundation/Core/Pei/Ppi/GuidWords.h"
#include "Foundation/Core/Pei/StatusCode/StatusCode.h"
#include "Guids.h"
#include "platform/Processor.h"

namespace {

constexpr UINT32 TOKEN_STORED_CHARACTERS = 7;
constexpr UINT32 TOKEN_SLOTS = 8;

// The table carries its own descriptor at its end and is installed as a PPI under
// the HOB's GUID, so a mark finds it with one lookup instead of a walk of the list,
// before and after the list moves.
PERF_MARK_TABLE *FindTable(EFI_PEI_SERVICES **PeiServices) {
  EFI_PEI_PPI_DESCRIPTOR *Descriptor = nullptr;
  EFI_STATUS Status =
      (*PeiServices)
          ->LocatePpi(PeiServices, GuidPtr(gPeiPerformanceHobGuid), 0, &Descriptor, nullptr);
  if (EFI_ERROR(Status)) {
    return nullptr;
  }
  return reinterpret_cast<PERF_MARK_TABLE *>(reinterpret_cast<UINT8 *>(Descriptor) -
                                             offsetof(PERF_MARK_TABLE, Descriptor));
}

PERF_MARK_TABLE *CreateTable(EFI_PEI_SERVICES **PeiServices) {
  VOID *Hob = nullptr;
  EFI_STATUS Status =
      CreateGuidHob(PeiServices, &gPeiPerformanceHobGuid, sizeof(PERF_MARK_TABLE), &Hob);
  if (EFI_ERROR(Status)) {
    PeiCoreAssertSite(PeiServices, PeiAssertPerfTableCreated);
    return nullptr;
  }
  auto *Table =
      reinterpret_cast<PERF_MARK_TABLE *>(static_cast<UINT8 *>(Hob) + sizeof(EFI_HOB_GUID_TYPE));
  Table->NumberOfEntries = 0;
  Table->Descriptor.Flags = EFI_PEI_PPI_DESCRIPTOR_PPI | EFI_PEI_PPI_DESCRIPTOR_TERMINATE_LIST;
  Table->Descriptor.Guid = GuidPtr(gPeiPerformanceHobGuid);
  Table->Descriptor.Ppi = nullptr;
  (*PeiServices)->InstallPpi(PeiServices, &Table->Descriptor);
  return Table;
}

// A stored token is a prefix: it matches every given token that begins with it.
// Reading stops at the first difference, so the given token is never read past its
// terminator.
bool TokenMatches(const PERF_MARK &Mark, const CHAR8 *Token) {
  for (UINT32 Index = 0; Index < TOKEN_SLOTS; Index++) {
    if (Mark.Token[Index] == 0) {
      return true;
    }
    if (Mark.Token[Index] != static_cast<UINT8>(Token[Index])) {
      return false;
    }
  }
  return false;
}

// Newest first, so nested or repeated measurements under one token close the most
// recent open one.
VOID CloseMark(PERF_MARK_TABLE *Table, const CHAR8 *Token, const EFI_FFS_FILE_HEADER *FileHeader,
               UINT64 EndTime) {
  for (UINT32 Index = Table->NumberOfEntries; Index-- != 0;) {
    PERF_MARK &Mark = Table->Entries[Index];
    if (!TokenMatches(Mark, Token)) {
      continue;
    }
    if (FileHeader != nullptr && !GuidWordsEqual(&Mark.Name, &FileHeader->Name)) {
      continue;
    }
    Mark.EndTimeStamp = EndTime;
    return;
  }
}

// Every field of the entry is written, with plain stores: a PEIM's start mark comes
// with every PEIM the dispatcher runs.
VOID OpenMark(PERF_MARK_TABLE *Table, const CHAR8 *Token, const EFI_FFS_FILE_HEADER *FileHeader,
              UINT64 TimeStamp) {
  PERF_MARK &Mark = Table->Entries[Table->NumberOfEntries];
  Mark.Name = FileHeader != nullptr ? FileHeader->Name : EFI_GUID{};
  UINT32 Index = 0;
  for (; Index < TOKEN_STORED_CHARACTERS && Token[Index] != 0; Index++) {
    Mark.Token[Index] = static_cast<UINT8>(Token[Index]);
  }
  for (; Index < TOKEN_SLOTS; Index++) {
    Mark.Token[Index] = 0;
  }
  UINT64 Now = 0;
  ReadTimeStamp(&Now);
  Mark.StartTimeStamp = TimeStamp != 0 ? TimeStamp : Now;
  Mark.EndTimeStamp = 0;
  Table->NumberOfEntries++;
}

}  // namespace

VOID RecordPerfMark(EFI_PEI_SERVICES **PeiServices, const CHAR8 *Token,
                    EFI_FFS_FILE_HEADER *FileHeader, BOOLEAN EndFlag, UINT64 TimeStamp) {
  // The end time is taken before the lookup so the bookkeeping is not measured.
  UINT64 Now = 0;
  if (EndFlag) {
    ReadTimeStamp(&Now);
  }
  PERF_MARK_TABLE *Table = FindTable(PeiServices);
  if (Table == nullptr) {
    Table = CreateTable(PeiServices);
  }
  // No table (its creation failed and the agent resumed), or a full one: the mark
  // is dropped.
  if (Table == nullptr || Table->NumberOfEntries >= PEI_PERF_MAX_ENTRIES) {
    return;
  }
  if (EndFlag) {
    CloseMark(Table, Token, FileHeader, TimeStamp != 0 ? TimeStamp : Now);
  } else {
    OpenMark(Table, Token, FileHeader, TimeStamp);
  }
}
