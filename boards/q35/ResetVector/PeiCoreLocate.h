// Finding the PEI core's entry point in the boot volume, by the rules the core
// itself walks volumes and finds a PEIM's entry with: the first PEI core file the
// core's file search would reach, its TE section, and TE header +
// AddressOfEntryPoint + 40 - StrippedSize. A volume the core would refuse is
// refused here too, and every length is checked, so a damaged volume yields an
// error rather than a jump into nowhere.
#pragma once

#include "FirmwareVolume.h"

// EFI_SUCCESS with *EntryPoint set; EFI_INVALID_PARAMETER for a volume header the
// core's file searches refuse; EFI_NOT_FOUND when no PEI core file with a TE image
// whose entry lies in the image comes before the end of the search.
EFI_STATUS PeiCoreLocate(const EFI_FIRMWARE_VOLUME_HEADER *Volume, UINT32 *EntryPoint);
