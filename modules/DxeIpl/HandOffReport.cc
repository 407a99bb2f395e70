// The report as a whole: the list checked, then every HOB, the performance
// records, what the dispatcher left behind and the boot mode, between a first and
// a last line that a reader can wait for.
#include "Board.h"
#include "modules/DxeIpl/DxeIpl.h"
#include "modules/DxeIpl/HobCheck.h"
#include "modules/DxeIpl/HobReport.h"

namespace {

VOID ReportEnd(UINT8 ExitValue) {
  BoardPrint("end of hand-off report:");
  ReportField("status", ExitValue, 2);
  BoardPrintLineEnd();
}

}  // namespace

UINT8 DxeIplReport(EFI_PEI_SERVICES **PeiServices, const VOID *HobList) {
  BoardSerialInit();
  BoardPrint("hand-off report:");
  ReportField("hob-list", (UINT32)(UINTN)HobList, 8);
  BoardPrintLineEnd();

  HOB_LIST_CHECK Check = HobListCheck(HobList);
  // After migration the old list still lies intact in temporary memory: only the
  // core can say which one is current.
  VOID *CoreList = nullptr;
  if (Check.Problem == nullptr && PeiServices != nullptr &&
      ((*PeiServices)->GetHobList(PeiServices, &CoreList) != EFI_SUCCESS || CoreList != HobList)) {
    Check = {DXE_IPL_EXIT_NOT_THE_CORES_LIST, "not the core's current HOB list", 0, 0};
  }
  if (Check.Problem != nullptr) {
    BoardPrint("hand-off report failed: ");
    BoardPrint(Check.Problem);
    BoardPrint(" at hob ");
    BoardPrintDecimal(Check.HobIndex);
    ReportField("offset", Check.HobOffset, 8);
    BoardPrintLineEnd();
    ReportEnd(Check.ExitValue);
    return Check.ExitValue;
  }

  HobReportPrint(HobList);
  PerfReportPrint(HobList);
  const UINT8 ExitValue = DispatchReportPrint(PeiServices, HobList);

  EFI_BOOT_MODE BootMode = static_cast<const EFI_HOB_HANDOFF_INFO_TABLE *>(HobList)->BootMode;
  if (PeiServices != nullptr) {
    (*PeiServices)->GetBootMode(PeiServices, &BootMode);
  }
  BoardPrint("boot-mode");
  ReportField("value", BootMode, 8);
  BoardPrintLineEnd();
  ReportEnd(ExitValue);
  return ExitValue;
}
