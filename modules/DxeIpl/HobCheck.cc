#include "modules/DxeIpl/HobCheck.h"

#include "DispatchRecordHob.h"
#include "Guids.h"
#include "PerfRecords.h"
#include "modules/DxeIpl/DxeIpl.h"
#include "support/Guid.h"

namespace {

constexpr UINT32 HOB_ALIGNMENT = 8;
constexpr UINT32 GUID_HOB_HEADER_SIZE = sizeof(EFI_HOB_GUID_TYPE);

HOB_LIST_CHECK Sound() { return {DXE_IPL_EXIT_SUCCESS, nullptr, 0, 0}; }

HOB_LIST_CHECK Fault(UINT8 ExitValue, const CHAR8 *Problem, UINT32 Index, UINT32 Offset) {
  return {ExitValue, Problem, Index, Offset};
}

// The data the report reads from the GUID HOBs it knows must be there.
HOB_LIST_CHECK GuidHobCheck(const EFI_HOB_GUID_TYPE *Hob, UINT32 Index, UINT32 Offset) {
  const UINT32 DataSize = Hob->Header.HobLength - GUID_HOB_HEADER_SIZE;
  if (CompareGuid(&Hob->Name, &gPeiPerformanceHobGuid)) {
    if (DataSize < sizeof(PERF_MARK_TABLE)) {
      return Fault(DXE_IPL_EXIT_MALFORMED_PERFORMANCE, "performance table too short", Index,
                   Offset);
    }
    const auto *Table = reinterpret_cast<const PERF_MARK_TABLE *>(Hob + 1);
    if (Table->NumberOfEntries > PEI_PERF_MAX_ENTRIES) {
      return Fault(DXE_IPL_EXIT_MALFORMED_PERFORMANCE, "performance table entry count too large",
                   Index, Offset);
    }
  } else if (CompareGuid(&Hob->Name, &gPeiDispatchRecordHobGuid)) {
    const auto *Record = reinterpret_cast<const PEI_DISPATCH_RECORD *>(Hob + 1);
    if (DataSize < sizeof(PEI_DISPATCH_RECORD) ||
        Record->VolumeCount > PEI_DISPATCH_RECORD_VOLUMES ||
        Record->FileCount > PEI_DISPATCH_RECORD_FILES) {
      return Fault(DXE_IPL_EXIT_MALFORMED_HOB, "dispatch record malformed", Index, Offset);
    }
  } else if (CompareGuid(&Hob->Name, &gCpuBusRatioHobGuid) ||
             CompareGuid(&Hob->Name, &gDebugAgentContextHobGuid) ||
             CompareGuid(&Hob->Name, &gCorePrivateHobGuid)) {
    if (DataSize < sizeof(UINT32)) {
      return Fault(DXE_IPL_EXIT_MALFORMED_HOB, "GUID HOB too short for its data", Index, Offset);
    }
  }
  return Sound();
}

HOB_LIST_CHECK HobCheck(const EFI_HOB_GENERIC_HEADER *Hob, UINT32 Index, UINT32 Offset) {
  switch (Hob->HobType) {
    case EFI_HOB_TYPE_HANDOFF:
      return Fault(DXE_IPL_EXIT_MALFORMED_HOB, "second hand-off table", Index, Offset);
    case EFI_HOB_TYPE_MEMORY_ALLOCATION:
      if (Hob->HobLength < sizeof(EFI_HOB_MEMORY_ALLOCATION)) {
        return Fault(DXE_IPL_EXIT_MALFORMED_HOB, "memory allocation HOB too short", Index, Offset);
      }
      return Sound();
    case EFI_HOB_TYPE_GUID_EXTENSION:
      if (Hob->HobLength < GUID_HOB_HEADER_SIZE) {
        return Fault(DXE_IPL_EXIT_MALFORMED_HOB, "GUID HOB too short", Index, Offset);
      }
      return GuidHobCheck(reinterpret_cast<const EFI_HOB_GUID_TYPE *>(Hob), Index, Offset);
    default:
      return Sound();
  }
}

}  // namespace

HOB_LIST_CHECK HobListCheck(const VOID *HobList) {
  const UINT32 List = (UINT32)(UINTN)HobList;
  if (HobList == nullptr || List % HOB_ALIGNMENT != 0) {
    return Fault(DXE_IPL_EXIT_NO_HOB_LIST, "no HOB list", 0, 0);
  }
  const auto *HandOff = static_cast<const EFI_HOB_HANDOFF_INFO_TABLE *>(HobList);
  if (HandOff->Header.HobType != EFI_HOB_TYPE_HANDOFF ||
      HandOff->Header.HobLength < sizeof(EFI_HOB_HANDOFF_INFO_TABLE) ||
      HandOff->Header.HobLength % HOB_ALIGNMENT != 0) {
    return Fault(DXE_IPL_EXIT_MALFORMED_HOB, "the list does not start with a hand-off table", 0, 0);
  }

  // The list lies below 4 GiB, ends with an 8-byte end HOB, and the free gap
  // starts just after that.
  const UINT64 End = HandOff->EfiEndOfHobList;
  if ((End >> 32) != 0 || End < (UINT64)List + HandOff->Header.HobLength ||
      (End - List) % HOB_ALIGNMENT != 0) {
    return Fault(DXE_IPL_EXIT_END_MISMATCH, "end of list outside the list", 0, 0);
  }
  if (HandOff->EfiFreeMemoryBottom != End + sizeof(EFI_HOB_GENERIC_HEADER) ||
      HandOff->EfiFreeMemoryTop < HandOff->EfiFreeMemoryBottom ||
      HandOff->EfiMemoryTop < HandOff->EfiFreeMemoryTop || HandOff->EfiMemoryBottom > List) {
    return Fault(DXE_IPL_EXIT_MALFORMED_HOB, "hand-off table memory fields disagree", 0, 0);
  }

  const UINT32 EndOffset = (UINT32)(End - List);
  const auto *Bytes = static_cast<const UINT8 *>(HobList);
  UINT32 Offset = HandOff->Header.HobLength;
  UINT32 Index = 1;
  while (Offset < EndOffset) {
    const auto *Hob = reinterpret_cast<const EFI_HOB_GENERIC_HEADER *>(Bytes + Offset);
    if (Hob->HobLength < sizeof(EFI_HOB_GENERIC_HEADER) || Hob->HobLength % HOB_ALIGNMENT != 0) {
      return Fault(DXE_IPL_EXIT_MALFORMED_HOB, "HOB length below 8 or not a multiple of 8", Index,
                   Offset);
    }
    if (Hob->HobType == EFI_HOB_TYPE_END_OF_HOB_LIST) {
      return Fault(DXE_IPL_EXIT_END_MISMATCH, "end HOB before the end of the list", Index, Offset);
    }
    if (Hob->HobLength > EndOffset - Offset) {
      return Fault(DXE_IPL_EXIT_END_MISMATCH, "HOB runs past the end of the list", Index, Offset);
    }
    const HOB_LIST_CHECK Check = HobCheck(Hob, Index, Offset);
    if (Check.Problem != nullptr) {
      return Check;
    }
    Offset += Hob->HobLength;
    Index++;
  }

  const auto *Last = reinterpret_cast<const EFI_HOB_GENERIC_HEADER *>(Bytes + EndOffset);
  if (Last->HobType != EFI_HOB_TYPE_END_OF_HOB_LIST ||
      Last->HobLength != sizeof(EFI_HOB_GENERIC_HEADER)) {
    return Fault(DXE_IPL_EXIT_END_MISMATCH, "no end HOB where the hand-off table says", Index,
                 EndOffset);
  }
  return Sound();
}
