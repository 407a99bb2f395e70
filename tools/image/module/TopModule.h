// The reset-vector module: linked at its absolute addresses, ending at 4 GiB, with
// 8 reserved bytes at 0xFFFFFF80 for the debug-unlock marker and the reset vector
// at 0xFFFFFFF0. Its bytes go into the volume-top file, which ends at the end of
// the boot volume and so at 4 GiB.
#pragma once

#include <cstdint>

#include "tools/image/module/Elf.h"
#include "tools/image/volume/Ffs.h"

namespace peihost {

constexpr uint64_t FlashTop = 0x100000000ull;
constexpr uint32_t UnlockMarkerAddress = 0xFFFFFF80;
constexpr uint32_t UnlockMarkerSize = 8;
constexpr uint32_t ResetVectorAddress = 0xFFFFFFF0;

struct TopModuleBytes {
  uint32_t Lowest = 0;  // the address of Data[0]; Data runs up to 4 GiB
  Bytes Data;
};

// The module's bytes from its lowest address (or the marker, if lower) to 4 GiB,
// with the marker written: the 64-bit value, little-endian. Throws ToolError when
// the module's addresses do not match where the volume-top file lands.
TopModuleBytes TopModuleRead(const ElfModule &Module, uint64_t UnlockValue);

// The volume-top file (FFS volume-top GUID, a file of one raw section) holding the
// bytes; AtVolumeEnd is set.
FfsFile FfsVolumeTopFile(Bytes Data);

}  // namespace peihost
