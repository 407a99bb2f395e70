#include "modules/DxeIpl/HobReport.h"

#include "Board.h"
#include "Guids.h"
#include "PerfRecords.h"
#include "modules/DxeIpl/GuidNames.h"
#include "support/Guid.h"

namespace {

VOID HandOffPrint(const EFI_HOB_HANDOFF_INFO_TABLE *Hob) {
  BoardPrint(" handoff version=");
  BoardPrintDecimal(Hob->Version);
  ReportField("boot-mode", Hob->BootMode, 8);
  ReportField("memory-top", Hob->EfiMemoryTop, 16);
  ReportField("memory-bottom", Hob->EfiMemoryBottom, 16);
  ReportField("free-top", Hob->EfiFreeMemoryTop, 16);
  ReportField("free-bottom", Hob->EfiFreeMemoryBottom, 16);
  ReportField("end-of-list", Hob->EfiEndOfHobList, 16);
}

VOID AllocationPrint(const EFI_HOB_MEMORY_ALLOCATION *Hob) {
  BoardPrint(" memory-allocation name=");
  GuidPrintNamed(&Hob->Name);
  ReportField("base", Hob->MemoryBaseAddress, 16);
  ReportField("length", Hob->MemoryLength, 16);
  BoardPrint(" memory-type=");
  BoardPrintDecimal(Hob->MemoryType);
}

VOID GuidHobPrint(const EFI_HOB_GUID_TYPE *Hob) {
  BoardPrint(" guid-extension name=");
  GuidPrintNamed(&Hob->Name);
  const UINT32 DataSize = Hob->Header.HobLength - sizeof(EFI_HOB_GUID_TYPE);
  const VOID *Data = Hob + 1;
  if (CompareGuid(&Hob->Name, &gPeiPerformanceHobGuid)) {
    BoardPrint(" performance-table entries=");
    BoardPrintDecimal(static_cast<const PERF_MARK_TABLE *>(Data)->NumberOfEntries);
  } else if (CompareGuid(&Hob->Name, &gCpuBusRatioHobGuid)) {
    BoardPrint(" bus-ratio=");
    BoardPrintDecimal(*static_cast<const UINT32 *>(Data));
  } else if (CompareGuid(&Hob->Name, &gDebugAgentContextHobGuid)) {
    ReportField("agent-context", *static_cast<const UINT32 *>(Data), 8);
  } else if (CompareGuid(&Hob->Name, &gCorePrivateHobGuid)) {
    BoardPrint(" private-data-copy");
    ReportField("size", DataSize, 8);
    ReportField("signature", *static_cast<const UINT32 *>(Data), 8);
  } else {
    ReportField("data-size", DataSize, 8);
  }
}

}  // namespace

VOID ReportField(const CHAR8 *Key, UINT64 Value, UINT32 Digits) {
  BoardPrint(" ");
  BoardPrint(Key);
  BoardPrint("=");
  BoardPrintHex0x(Value, Digits);
}

VOID HobReportPrint(const VOID *HobList) {
  const auto *Hob = static_cast<const EFI_HOB_GENERIC_HEADER *>(HobList);
  for (UINT32 Index = 0;; Index++, Hob = HobNext(Hob)) {
    BoardPrint("hob ");
    BoardPrintDecimal(Index);
    ReportField("type", Hob->HobType, 4);
    ReportField("hob-length", Hob->HobLength, 4);
    switch (Hob->HobType) {
      case EFI_HOB_TYPE_HANDOFF:
        HandOffPrint(reinterpret_cast<const EFI_HOB_HANDOFF_INFO_TABLE *>(Hob));
        break;
      case EFI_HOB_TYPE_MEMORY_ALLOCATION:
        AllocationPrint(reinterpret_cast<const EFI_HOB_MEMORY_ALLOCATION *>(Hob));
        break;
      case EFI_HOB_TYPE_GUID_EXTENSION:
        GuidHobPrint(reinterpret_cast<const EFI_HOB_GUID_TYPE *>(Hob));
        break;
      case EFI_HOB_TYPE_PEI_MEMORY_POOL:
        BoardPrint(" memory-pool");
        ReportField("size", Hob->HobLength - sizeof(EFI_HOB_GENERIC_HEADER), 8);
        break;
      case EFI_HOB_TYPE_END_OF_HOB_LIST:
        BoardPrint(" end-of-list");
        BoardPrintLineEnd();
        return;
      default:
        BoardPrint(" other");
        break;
    }
    BoardPrintLineEnd();
  }
}
