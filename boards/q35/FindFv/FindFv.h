// The Find-FV PPI of the board: volume N of {boot volume, second volume}.
#pragma once

#include "Ppi/PlatformPpis.h"

// *FvNumber selects the volume and is advanced past it; EFI_NOT_FOUND once every
// volume has been reported, EFI_INVALID_PARAMETER for a missing pointer.
extern "C" EFI_STATUS EFIAPI FindFvFindVolume(PEI_FIND_FV_PPI *This, EFI_PEI_SERVICES **PeiServices,
                                              UINT8 *FvNumber,
                                              EFI_FIRMWARE_VOLUME_HEADER **FvAddress);

extern "C" EFI_STATUS EFIAPI FindFvEntry(EFI_FFS_FILE_HEADER *FileHeader,
                                         EFI_PEI_SERVICES **PeiServices);
