#include "Foundation/Core/Pei/Dispatcher/Dispatcher.h"
#include "Foundation/Core/Pei/Hob/HobServices.h"
#include "Foundation/Core/Pei/PeiMain/CorePpiLists.h"
#include "Foundation/Core/Pei/PeiMain/PeiCore.h"
#include "Foundation/Core/Pei/Ppi/PpiDatabase.h"
#include "Foundation/Core/Pei/StatusCode/StatusCode.h"
#include "Foundation/Library/Pei/PeiLib/Perf.h"
#include "Guids.h"
#include "platform/Processor.h"

namespace {

UINT32 HandleValue(EFI_PEI_SERVICES **PeiServices) {
  return static_cast<UINT32>(reinterpret_cast<UINTN>(PeiServices));
}

VOID RecordFirstPassMarks(EFI_PEI_SERVICES **PeiServices, const CORE_START_RECORD *Record) {
  RecordPerfMark(PeiServices, "PreMem", nullptr, FALSE, Record->EntryTime);
  RecordPerfMark(PeiServices, "Serial", nullptr, FALSE, Record->SerialStartTime);
  RecordPerfMark(PeiServices, "Serial", nullptr, TRUE, Record->SerialEndTime);
}

// Every callback notification registered for permanent memory runs inside the
// install, between the two "DisMem" marks.
VOID AnnounceMemory(EFI_PEI_SERVICES **PeiServices) {
  RecordPerfMark(PeiServices, "PreMem", nullptr, TRUE, 0);
  RecordPerfMark(PeiServices, "PostMem", nullptr, FALSE, 0);
  RecordPerfMark(PeiServices, "DisMem", nullptr, FALSE, 0);
  (*PeiServices)->InstallPpi(PeiServices, CoreDescriptor(&gMemoryDiscoveredPpiDescriptor));
  RecordPerfMark(PeiServices, "DisMem", nullptr, TRUE, 0);
}

EFI_STATUS HandOffToDxeIpl(EFI_PEI_SERVICES **PeiServices, PEI_CORE_PRIVATE_DATA *PrivateData) {
  EFI_DXE_IPL_PPI *DxeIpl = nullptr;
  EFI_STATUS Status = (*PeiServices)
                          ->LocatePpi(PeiServices, GuidPtr(gEfiDxeIplPpiGuid), 0, nullptr,
                                      reinterpret_cast<VOID **>(&DxeIpl));
  // A descriptor without an interface, or an interface without Entry, is no DXE
  // IPL either: there is nothing to call, and the developer hears of it the same way.
  if (EFI_ERROR(Status) || DxeIpl == nullptr || DxeIpl->Entry == nullptr) {
    PeiCoreAssertSite(PeiServices, PeiAssertDxeIplFound);
    return EFI_NOT_FOUND;
  }
  Status = DxeIpl->Entry(DxeIpl, PeiServices, PrivateData->HobList);
  if (EFI_ERROR(Status)) {
    PeiCoreAssertSite(PeiServices, PeiAssertDxeIplSucceeded);
  }
  return EFI_NOT_FOUND;
}

// Dispatch ends with EFI_NOT_FOUND when nothing more can run; anything else is a
// move to permanent memory that failed. The flow goes on towards the hand-off
// either way, but the failure is reported with its status, so that it does not
// read as the missing DXE IPL that usually follows.
VOID ReportDispatchStatus(EFI_PEI_SERVICES **PeiServices, EFI_STATUS Status) {
  if (Status == EFI_NOT_FOUND) {
    return;
  }
  PEI_CORE_STATUS_DATA Data = {
      {sizeof(EFI_STATUS_CODE_DATA), sizeof(EFI_STATUS), gPeiCoreStatusDataGuid}, Status};
  (*PeiServices)
      ->PeiReportStatusCode(PeiServices, PEI_CORE_DISPATCH_FAILED_TYPE,
                            PEI_CORE_DISPATCH_FAILED_VALUE, 0, GuidPtr(gEfiStandardCallerIdGuid),
                            &Data.Header);
}

}  // namespace

// Runs twice: first on the temporary stack from the agent's callback, then on the
// permanent-memory stack from the dispatcher's stack switch, with OldCoreData the
// copy of the first pass's record. The first call chain is abandoned at the switch.
extern "C" EFI_STATUS EFIAPI PeiCoreMain(CORE_START_RECORD *Record,
                                         PEI_CORE_PRIVATE_DATA *OldCoreData) {
  EFI_PEI_STARTUP_DESCRIPTOR *Descriptor = Record->StartupDescriptor;
  PEI_CORE_PRIVATE_DATA PrivateData;
  EFI_PEI_SERVICES **PeiServices = PeiCoreServicesHandle(&PrivateData);

  if (OldCoreData == nullptr) {
    PeiServicesTemplate.SetMem(&PrivateData, sizeof(PrivateData), 0);
    PrivateData.Signature = PEI_CORE_SIGNATURE;
    PrivateData.Services = const_cast<EFI_PEI_SERVICES *>(&PeiServicesTemplate);
  } else {
    PeiServicesTemplate.CopyMem(&PrivateData, OldCoreData, sizeof(PrivateData));
    SetPeiServicesTablePointer(HandleValue(PeiServices));
  }

  InitCoreMemory(PeiServices, Descriptor, OldCoreData);
  InitPpiDatabase(PeiServices, OldCoreData);

  if (OldCoreData == nullptr) {
    InitStatusCodeSupport(PeiServices);
    if (Descriptor->DispatchTable != nullptr) {
      EFI_STATUS Status = (*PeiServices)->InstallPpi(PeiServices, Descriptor->DispatchTable);
      if (EFI_ERROR(Status)) {
        PeiCoreAssertSite(PeiServices, PeiAssertDispatchTableInstalled);
      }
    }
  }

  // Installed on both passes: the re-entry pass has them twice, and lookups keep
  // answering with the older entries.
  (*PeiServices)->InstallPpi(PeiServices, CoreDescriptor(gCoreCpuIoPciCfgPpiList));
  SetPeiServicesTablePointer(HandleValue(PeiServices));
  InitSecuritySupport(PeiServices, OldCoreData);
  InitDispatchData(PeiServices, OldCoreData, Descriptor);

  if (OldCoreData == nullptr) {
    RecordFirstPassMarks(PeiServices, Record);
  } else {
    AnnounceMemory(PeiServices);
  }

  ReportDispatchStatus(PeiServices,
                       DispatchPeims(Descriptor, &PrivateData, &PrivateData.DispatchData));

  if (PrivateData.PeiMemoryInstalled != TRUE) {
    PeiCoreAssertSite(PeiServices, PeiAssertMemoryInstalled);
  }
  RecordPerfMark(PeiServices, "PostMem", nullptr, TRUE, 0);
  return HandOffToDxeIpl(PeiServices, &PrivateData);
}
