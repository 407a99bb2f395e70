// The stand-in DXE IPL: the last module of PEI on this board. Its PPI's Entry
// prints the hand-off report on COM1 and ends the QEMU run through the
// isa-debug-exit port with a value that says whether the report was sound.
#pragma once

#include "Board.h"
#include "ModuleExits.h"
#include "Ppi/PlatformPpis.h"

// Installs the DXE IPL PPI.
extern "C" EFI_STATUS EFIAPI DxeIplEntry(EFI_FFS_FILE_HEADER *FileHeader,
                                         EFI_PEI_SERVICES **PeiServices);

// The PPI's Entry: announces the hand-off through the debug agent ("dxe-ipl:
// hand-off with the HOB list at 0x........"), reports and ends the run; returns
// only if the exit port does not end it, and then halts.
extern "C" EFI_STATUS EFIAPI DxeIplHandOff(EFI_DXE_IPL_PPI *This, EFI_PEI_SERVICES **PeiServices,
                                           VOID *HobList);

// Prints the whole report and returns the exit value for it.
UINT8 DxeIplReport(EFI_PEI_SERVICES **PeiServices, const VOID *HobList);
