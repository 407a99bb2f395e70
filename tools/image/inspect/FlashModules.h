// Which module lies where in a flash image as the machine has it: the volumes,
// the TE images in their files, and each image's base and module name (the
// CodeView record the image builder writes). GDB gets its symbols from this.
//
// A machine's flash read through its agent costs a request for every piece, so the
// searches here read only what they judge: the headers of volumes, files and
// sections, each TE header and its debug directory, never a file's data.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "tools/base/Bytes.h"

namespace peihost {

struct FlashModule {
  std::string Name;        // the CodeView record's name: the module's ELF file name
  uint32_t ImageBase = 0;  // where the module's address 0 lies
  uint32_t TeAddress = 0;  // the TE header
};

struct FlashVolumeFound {
  uint32_t Address = 0;
  uint32_t Length = 0;
};

// Flash parts sit in the top 16 MiB of the address space: where the volumes of a
// machine's flash are looked for.
constexpr uint32_t FLASH_SEARCH_LOW = 0xFF000000;

// Reads Count bytes of the machine's memory at Address.
using FlashRead = std::function<Bytes(uint32_t Address, uint32_t Count)>;

// Reads of a flash image file as the machine maps it, ending at 4 GiB (0xFF for
// what lies below it); the image's lowest address is FOUR_GIB - its size.
FlashRead FlashImageRead(Bytes Image);

// Volumes whose header sits on a 64 KiB boundary of [Low, 4 GiB) and that the
// core's rules accept, lowest first; each one's extent is skipped.
std::vector<FlashVolumeFound> FlashVolumesFind(const FlashRead &Read, uint32_t Low);

// The same volumes searched from 4 GiB down, for a flash where every read costs: on
// each 64 KiB boundary, the four signature bytes first, the header only where they
// are "_FVH". The search goes down until it finds the boot volume (the one that
// ends at 4 GiB), then on below the lowest volume found for as long as the largest
// volume found so far (and at least FLASH_SEARCH_BELOW), and stops at Low. A volume
// found inside one found later (a volume image in a file) gives way to it.
constexpr uint32_t FLASH_SEARCH_BELOW = 0x80000;
std::vector<FlashVolumeFound> FlashVolumesFindDown(const FlashRead &Read, uint32_t Low);

// A volume's bytes as a search reads them: Need(Offset, Count) makes Count bytes at
// Data + Offset hold what the volume holds there (nothing to do for a volume read
// whole; a read through the agent for one read a piece at a time).
struct FlashVolumeView {
  const uint8_t *Data = nullptr;
  uint64_t Length = 0;
  std::function<void(uint64_t Offset, uint64_t Count)> Need = [](uint64_t, uint64_t) {};
};

// The TE images of one volume's files (the volume's bytes, read at Address).
std::vector<FlashModule> FlashModulesInVolume(const FlashVolumeView &Volume, uint32_t Address);
std::vector<FlashModule> FlashModulesInVolume(const Bytes &Volume, uint32_t Address);

}  // namespace peihost
