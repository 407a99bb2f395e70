// The performance records with their durations, at the time-stamp counter's rate
// as measured against the PM timer (TscCalibration.h).
#include "Board.h"
#include "Guids.h"
#include "PerfRecords.h"
#include "modules/DxeIpl/GuidNames.h"
#include "modules/DxeIpl/HobReport.h"
#include "modules/DxeIpl/TscCalibration.h"
#include "support/Guid.h"
#include "support/Math64.h"

namespace {

VOID TokenPrint(const CHAR16 *Token) {
  for (UINT32 Index = 0; Index < 8 && Token[Index] != 0; Index++) {
    const CHAR16 Character = Token[Index];
    BoardSerialWriteByte(Character > 0x20 && Character < 0x7F ? (UINT8)Character : (UINT8)'?');
  }
}

VOID DurationPrint(const PERF_MARK *Mark, UINT32 TicksPerMillisecond) {
  BoardPrint(" duration-us=");
  if (Mark->EndTimeStamp == 0) {
    BoardPrint("open");
  } else if (Mark->EndTimeStamp < Mark->StartTimeStamp) {
    BoardPrint("invalid");
  } else if (TicksPerMillisecond == 0) {
    BoardPrint("unknown");
  } else {
    const UINT64 Ticks = Mark->EndTimeStamp - Mark->StartTimeStamp;
    // Ticks * 1000 stays within 64 bits for any run shorter than a few months.
    BoardPrintDecimal(Divide64x32(Multiply64x32(Ticks, 1000), TicksPerMillisecond, nullptr));
  }
}

VOID TablePrint(const PERF_MARK_TABLE *Table, UINT32 *Index, UINT32 TicksPerMillisecond) {
  for (UINT32 Entry = 0; Entry < Table->NumberOfEntries; Entry++, (*Index)++) {
    const PERF_MARK *Mark = &Table->Entries[Entry];
    BoardPrint("perf ");
    BoardPrintDecimal(*Index);
    BoardPrint(" token=");
    TokenPrint(Mark->Token);
    BoardPrint(" file=");
    GuidPrintNamed(&Mark->Name);
    ReportField("start", Mark->StartTimeStamp, 16);
    ReportField("end", Mark->EndTimeStamp, 16);
    DurationPrint(Mark, TicksPerMillisecond);
    BoardPrintLineEnd();
  }
}

}  // namespace

VOID PerfReportPrint(const VOID *HobList) {
  const UINT32 TicksPerMillisecond = TscTicksPerMillisecond();
  BoardPrint("tsc ticks-per-ms=");
  BoardPrintDecimal(TicksPerMillisecond);
  BoardPrintLineEnd();

  UINT32 Index = 0;
  const auto *Hob = static_cast<const EFI_HOB_GENERIC_HEADER *>(HobList);
  for (; Hob->HobType != EFI_HOB_TYPE_END_OF_HOB_LIST; Hob = HobNext(Hob)) {
    const auto *GuidHob = reinterpret_cast<const EFI_HOB_GUID_TYPE *>(Hob);
    if (Hob->HobType == EFI_HOB_TYPE_GUID_EXTENSION &&
        CompareGuid(&GuidHob->Name, &gPeiPerformanceHobGuid)) {
      TablePrint(reinterpret_cast<const PERF_MARK_TABLE *>(GuidHob + 1), &Index,
                 TicksPerMillisecond);
    }
  }
}
