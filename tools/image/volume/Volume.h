// Firmware volumes built in memory, for the flash image and for simulator tests.
//
// A test builds a volume of host-function PEIMs and hands its address to the core
// (tools/image/volume/HostImage.h, tools/image/volume/HostVolume.h; link
// host_image_volume):
//
//   peihost::Volume Boot;
//   Boot.Files.push_back(peihost::FfsHostPeim(MemoryPeimGuid, &MemoryPeimEntry));
//   Boot.Files.push_back(peihost::FfsHostPeim(
//       ReportPeimGuid, &ReportPeimEntry, "gEfiPeiMemoryDiscoveredPpiGuid AND NOT FALSE"));
//   peihost::HostVolume Fv(Boot);   // built in place in host memory
//   StartupDescriptor.BootFirmwareVolume = Fv.Header();
//
// Fv.File(1) is the second file given (pad files are not counted), Fv.Data() the
// whole volume for tests that edit a header (then FfsHeaderChecksumSet).
#pragma once

#include <cstdint>
#include <vector>

#include "tools/image/volume/Ffs.h"

namespace peihost {

// Capabilities a flash volume announces: read and write enable/disable and status,
// lock, sticky write, memory mapped.
constexpr uint32_t VolumeCapabilityAttributes = 0x000006FF;
constexpr uint32_t VolumeHeaderLength =
    sizeof(EFI_FIRMWARE_VOLUME_HEADER) + sizeof(EFI_FV_BLOCK_MAP_ENTRY);

struct Volume {
  bool ErasePolarity = true;  // erased flash reads 0xFF; file states are stored inverted
  uint32_t Size = 0;          // 0: just long enough for its files
  std::vector<FfsFile> Files;
};

struct BuiltVolume {
  Bytes Data;
  std::vector<uint32_t> FileOffsets;  // of each given file, in order; pad files not counted
};

// Lays out the files in order for a volume whose header lands at BaseAddress: files
// on 8-byte boundaries, pad files where a file asks for alignment, the volume-top
// file against the end, free space filled with the erase value. Throws ToolError
// when the files do not fit.
BuiltVolume VolumeBuild(const Volume &Plan, uint32_t BaseAddress);

// The header alone (VolumeHeaderLength bytes with the block map's terminator),
// checksummed, for a volume of Length bytes.
Bytes VolumeHeaderEncode(uint64_t Length, bool ErasePolarity);

}  // namespace peihost
