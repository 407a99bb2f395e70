// Boot mode, status code and reset services, the core's own PPIs, the security
// notification, and assertion reporting.
#pragma once

#include "Foundation/Core/Pei/PeiMain/PeiCore.h"
#include "Foundation/Core/Pei/StatusCode/AssertSites.h"

extern "C" {
EFI_STATUS EFIAPI GetBootMode(EFI_PEI_SERVICES **PeiServices, EFI_BOOT_MODE *BootMode);
EFI_STATUS EFIAPI SetBootMode(EFI_PEI_SERVICES **PeiServices, EFI_BOOT_MODE BootMode);
EFI_STATUS EFIAPI PeiReportStatusCode(EFI_PEI_SERVICES **PeiServices, EFI_STATUS_CODE_TYPE Type,
                                      EFI_STATUS_CODE_VALUE Value, UINT32 Instance,
                                      EFI_GUID *CallerId, EFI_STATUS_CODE_DATA *Data);
EFI_STATUS EFIAPI PeiResetSystem(EFI_PEI_SERVICES **PeiServices);
EFI_STATUS EFIAPI SecurityPpiNotify(EFI_PEI_SERVICES **PeiServices,
                                    EFI_PEI_NOTIFY_DESCRIPTOR *NotifyDescriptor, VOID *Ppi);
EFI_STATUS EFIAPI CoreStatusCodeReport(EFI_PEI_SERVICES **PeiServices, EFI_STATUS_CODE_TYPE Type,
                                       EFI_STATUS_CODE_VALUE Value, UINT32 Instance,
                                       EFI_GUID *CallerId, EFI_STATUS_CODE_DATA *Data);
EFI_STATUS EFIAPI ProgressCodeWrite(EFI_PEI_SERVICES **PeiServices, UINT16 Code, UINT32 A, UINT32 B,
                                    UINT32 C);
}

VOID InitStatusCodeSupport(EFI_PEI_SERVICES **PeiServices);
VOID InitSecuritySupport(EFI_PEI_SERVICES **PeiServices, PEI_CORE_PRIVATE_DATA *OldCoreData);

// Reports the assertion as a status code, then breaks into the debug agent; the
// caller carries on when the agent resumes.
VOID PeiCoreAssert(EFI_PEI_SERVICES **PeiServices, const CHAR8 *FileName, UINT32 LineNumber,
                   const CHAR8 *Expression);
EFI_STATUS BuildAssertData(const CHAR8 *FileName, UINT32 LineNumber, const CHAR8 *Expression,
                           UINTN BufferSize, VOID *Buffer);

constexpr UINTN PEI_ASSERT_BUFFER_SIZE = 1600;

// Reports the assertion at one of the core's sites (AssertSites.h).
VOID PeiCoreAssertSite(EFI_PEI_SERVICES **PeiServices, PEI_ASSERT_SITE Site);
