// The report's lines, one per HOB and one per performance record. Every line is
// a keyword, an index, then key=value fields, so that a reader on the host can
// take it apart with one pattern. The list must have passed HobListCheck.
#pragma once

#include "Hob.h"
#include "PeiServices.h"

inline const EFI_HOB_GENERIC_HEADER *HobNext(const EFI_HOB_GENERIC_HEADER *Hob) {
  return reinterpret_cast<const EFI_HOB_GENERIC_HEADER *>(reinterpret_cast<const UINT8 *>(Hob) +
                                                          Hob->HobLength);
}

// " Key=0x" and Digits hexadecimal digits.
VOID ReportField(const CHAR8 *Key, UINT64 Value, UINT32 Digits);

// "hob N type=0x.... hob-length=0x.... <kind> <fields>" for every HOB, the end
// HOB included.
VOID HobReportPrint(const VOID *HobList);

// "tsc ticks-per-ms=N", then "perf N token=... file=... start=... end=...
// duration-us=..." for every record of every performance table in the list.
VOID PerfReportPrint(const VOID *HobList);

// From the dispatcher's record: "dispatch files=N not-run=N ...", then "volume N
// base=... search=complete|ended-early ..." for each volume of the last pass and
// "not-run N file=... reason=..." for each PEIM file that did not run. Answers
// DXE_IPL_EXIT_SUCCESS only when every PEIM ran and every search reached the end
// of its volume.
UINT8 DispatchReportPrint(EFI_PEI_SERVICES **PeiServices, const VOID *HobList);
