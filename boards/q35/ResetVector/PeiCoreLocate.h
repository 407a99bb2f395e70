// Finding the PEI core's entry point in the boot volume, the way the core itself
// finds a PEIM's: the first PEI core file, its TE section, and TE header +
// AddressOfEntryPoint + 40 - StrippedSize. Every length is checked against the
// volume, so a damaged volume yields an error rather than a jump into nowhere.
#pragma once

#include "FirmwareVolume.h"

// EFI_SUCCESS with *EntryPoint set; EFI_INVALID_PARAMETER for a volume header
// that is not one; EFI_NOT_FOUND when no PEI core file with a usable TE image
// comes before the end of the volume or the first damaged file header.
EFI_STATUS PeiCoreLocate(const EFI_FIRMWARE_VOLUME_HEADER *Volume, UINT32 *EntryPoint);
