#include "Foundation/Core/Pei/Hob/HobServices.h"
#include "Foundation/Core/Pei/Ppi/PpiDatabase.h"
#include "Foundation/Core/Pei/StatusCode/StatusCode.h"
#include "Guids.h"
#include "Ppi/CorePpis.h"
#include "diagnostics/status/PostCode.h"
#include "platform/chipset/CpuModel.h"

namespace {

constinit const PEI_STATUS_CODE_PPI CoreStatusCodePpi = {CoreStatusCodeReport};
constinit const PEI_PROGRESS_CODE_PPI CoreProgressCodePpi = {ProgressCodeWrite};

constexpr UINT32 LAST_PPI = EFI_PEI_PPI_DESCRIPTOR_PPI | EFI_PEI_PPI_DESCRIPTOR_TERMINATE_LIST;

constinit const EFI_PEI_PPI_DESCRIPTOR StatusCodeDescriptor = {
    LAST_PPI, GuidPtr(gPeiStatusCodePpiGuid),
    const_cast<PEI_STATUS_CODE_PPI *>(&CoreStatusCodePpi)};
constinit const EFI_PEI_PPI_DESCRIPTOR ProgressCodeDescriptor = {
    LAST_PPI, GuidPtr(gPeiProgressCodePpiGuid),
    const_cast<PEI_PROGRESS_CODE_PPI *>(&CoreProgressCodePpi)};

// Instance 0 only: the core installs its own PPI before any PEIM runs, so a PPI a
// PEIM adds later is never reached through the service.
template <typename T>
T *LocateFirst(EFI_PEI_SERVICES **PeiServices, const EFI_GUID &Guid) {
  VOID *Ppi = nullptr;
  if (EFI_ERROR(LocatePpi(PeiServices, GuidPtr(Guid), 0, nullptr, &Ppi))) {
    return nullptr;
  }
  return static_cast<T *>(Ppi);
}

}  // namespace

extern "C" EFI_STATUS EFIAPI PeiReportStatusCode(EFI_PEI_SERVICES **PeiServices,
                                                 EFI_STATUS_CODE_TYPE Type,
                                                 EFI_STATUS_CODE_VALUE Value, UINT32 Instance,
                                                 EFI_GUID *CallerId, EFI_STATUS_CODE_DATA *Data) {
  auto *StatusCode = LocateFirst<PEI_STATUS_CODE_PPI>(PeiServices, gPeiStatusCodePpiGuid);
  // A descriptor without an interface is as good as none.
  if (StatusCode == nullptr || StatusCode->ReportStatusCode == nullptr) {
    return EFI_NOT_AVAILABLE_YET;
  }
  return StatusCode->ReportStatusCode(PeiServices, Type, Value, Instance, CallerId, Data);
}

extern "C" EFI_STATUS EFIAPI PeiResetSystem(EFI_PEI_SERVICES **PeiServices) {
  auto *Reset = LocateFirst<PEI_RESET_PPI>(PeiServices, gPeiResetPpiGuid);
  if (Reset == nullptr || Reset->ResetSystem == nullptr) {
    return EFI_NOT_AVAILABLE_YET;
  }
  return Reset->ResetSystem(PeiServices);
}

// Only progress codes the port-80 table knows become POST codes; errors and
// assertions leave the port alone.
extern "C" EFI_STATUS EFIAPI CoreStatusCodeReport(EFI_PEI_SERVICES **, EFI_STATUS_CODE_TYPE Type,
                                                  EFI_STATUS_CODE_VALUE Value, UINT32 Instance,
                                                  EFI_GUID *CallerId, EFI_STATUS_CODE_DATA *Data) {
  StatusCodeToPort80(Type, Value, Instance, CallerId, Data);
  return EFI_SUCCESS;
}

extern "C" EFI_STATUS EFIAPI ProgressCodeWrite(EFI_PEI_SERVICES **, UINT16 Code, UINT32, UINT32,
                                               UINT32) {
  WritePostCode16(Code);
  return EFI_SUCCESS;
}

// Runs once the HOB list exists. The status-code PPI is not there yet, so a zero
// ratio's assertion produces only the breakpoint.
VOID InitStatusCodeSupport(EFI_PEI_SERVICES **PeiServices) {
  UINT32 CpuBusRatio = GetCpuBusRatio();
  if (CpuBusRatio != 0) {
    CreateGuidDataHob(PeiServices, &gCpuBusRatioHobGuid, &CpuBusRatio, sizeof(CpuBusRatio));
  } else {
    PeiCoreAssertSite(PeiServices, PeiAssertBusRatioKnown);
  }
  (*PeiServices)
      ->InstallPpi(PeiServices, const_cast<EFI_PEI_PPI_DESCRIPTOR *>(&ProgressCodeDescriptor));
  (*PeiServices)
      ->InstallPpi(PeiServices, const_cast<EFI_PEI_PPI_DESCRIPTOR *>(&StatusCodeDescriptor));
}
