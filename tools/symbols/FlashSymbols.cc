/*
 * Places the modules of a flash image, which is taken to end at 4 GiB, into a MachineSymbols. One
 * function first compares the volume and TE headers with what the machine reads at the same
 * addresses, and gives up at the first difference; the other skips the comparison and leaves the
 * work to PlaceFlash.
 */
#include "tools/symbols/FlashSymbols.h"

#include "tools/base/FileIo.h"
#include "tools/base/ToolError.h"

namespace peihost {

namespace {

constexpr uint64_t FOUR_GIB = 0x100000000ull;
// A volume's header with its first block map entry; a TE header.
constexpr uint32_t VOLUME_HEADER_BYTES = 72;
constexpr uint32_t TE_HEADER_BYTES = 40;

}  // namespace

std::optional<std::vector<std::string>> FlashSymbolsPlaceImage(MachineSymbols &Into,
                                                               const Bytes &Image,
                                                               const FlashRead &Machine) {
  if (Image.empty() || Image.size() > FOUR_GIB) return std::nullopt;
  // An image of 1 MiB starts at 0xFFF00000, and one of 4 GiB at 0. An empty image would also come
  // out as 0, so it is rejected before this.
  const uint32_t Low = (uint32_t)(FOUR_GIB - Image.size());
  const FlashRead File = FlashImageRead(Image);
  const std::vector<FlashVolumeFound> Volumes = FlashVolumesFind(File, Low);
  if (Volumes.empty()) return std::nullopt;
  auto Same = [&](uint32_t Address, uint32_t Count) {
    return Machine(Address, Count) == File(Address, Count);
  };
  // Modules are gathered first and placed only after every header has matched, so a mismatch in a
  // later volume leaves Into untouched.
  std::vector<FlashModule> Modules;
  for (const FlashVolumeFound &Volume : Volumes) {
    if (!Same(Volume.Address, VOLUME_HEADER_BYTES)) return std::nullopt;
    for (const FlashModule &Module :
         FlashModulesInVolume(File(Volume.Address, Volume.Length), Volume.Address)) {
      if (!Same(Module.TeAddress, TE_HEADER_BYTES)) return std::nullopt;
      Modules.push_back(Module);
    }
  }
  std::vector<std::string> Missing;
  for (const FlashModule &Module : Modules) {
    const std::string Name = SymbolModuleName(Module.Name);
    if (!Into.Place(Name, Module.ImageBase)) Missing.push_back(Name.empty() ? "(no name)" : Name);
  }
  return Missing;
}

std::vector<std::string> FlashSymbolsPlaceImageFile(MachineSymbols &Into, const std::string &Path) {
  Bytes Image = FileRead(Path);
  if (Image.empty() || Image.size() > FOUR_GIB) throw ToolError(Path + ": not a flash image");
  const uint32_t Low = (uint32_t)(FOUR_GIB - Image.size());
  return Into.PlaceFlash(FlashImageRead(std::move(Image)), Low);
}

}  // namespace peihost
