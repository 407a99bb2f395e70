// The PPIs the core publishes itself beside the CPU I/O and PCI configuration PPIs.
#pragma once

#include "PeiServices.h"

// Gives status code reporting and progress code output the form of PPIs, each a structure with one
// function pointer that is called with the PEI services pointer.
typedef EFI_STATUS(EFIAPI *PEI_REPORT_STATUS_CODE)(EFI_PEI_SERVICES **PeiServices,
                                                   EFI_STATUS_CODE_TYPE Type,
                                                   EFI_STATUS_CODE_VALUE Value, UINT32 Instance,
                                                   EFI_GUID *CallerId, EFI_STATUS_CODE_DATA *Data);
// The function has the same signature as the table's PeiReportStatusCode, so a call can be
// forwarded with its arguments unchanged.
struct PEI_STATUS_CODE_PPI {
  PEI_REPORT_STATUS_CODE ReportStatusCode;
};

typedef EFI_STATUS(EFIAPI *PEI_PROGRESS_CODE_WRITE)(EFI_PEI_SERVICES **PeiServices, UINT16 Code,
                                                    UINT32 A, UINT32 B, UINT32 C);
struct PEI_PROGRESS_CODE_PPI {
  PEI_PROGRESS_CODE_WRITE ProgressCodeWrite;
};
