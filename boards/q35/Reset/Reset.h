// The reset PPI of the board: a hard reset through the ICH9 reset control register.
#pragma once

#include "Ppi/PlatformPpis.h"

constexpr UINT16 RESET_CONTROL_PORT = 0xCF9;
constexpr UINT8 RESET_CONTROL_SYSTEM = 0x02;  // a full reset rather than an INIT
constexpr UINT8 RESET_CONTROL_GO = 0x04;

// Does not return.
extern "C" EFI_STATUS EFIAPI ResetSystemCf9(EFI_PEI_SERVICES **PeiServices);

extern "C" EFI_STATUS EFIAPI ResetEntry(EFI_FFS_FILE_HEADER *FileHeader,
                                        EFI_PEI_SERVICES **PeiServices);
