#include "tools/gdb/GdbFlash.h"

#include <algorithm>

#include "Foundation/Library/FwVol/FwVolRules.h"
#include "tools/base/HexText.h"

namespace peihost {

namespace {

constexpr uint64_t ADDRESS_SPACE_END = 0x100000000ull;
// Flash parts sit in the top 16 MiB of the address space.
constexpr uint32_t FLASH_LOWEST = 0xFF000000;
}  // namespace

void GdbFlash::Use(Bytes Image) {
  if (Image.empty() || Image.size() > ADDRESS_SPACE_END)
    throw ToolError("a flash image of " + std::to_string(Image.size()) + " bytes");
  ImageBase_ = ADDRESS_SPACE_END - Image.size();
  Image_ = std::move(Image);
}

uint64_t GdbFlash::VolumeEnd(uint32_t Address) const {
  for (const FlashVolumeFound &Volume : Volumes_)
    if (Address >= Volume.Address && Address - Volume.Address < Volume.Length)
      return (uint64_t)Volume.Address + Volume.Length;
  return 0;
}

Bytes GdbFlash::Read(uint32_t Address, uint32_t Count, uint32_t ReadAhead) {
  const uint64_t From = Address, To = From + Count;
  if (FromImage() && From >= ImageBase_ && To <= ADDRESS_SPACE_END)
    return Bytes(Image_.begin() + (long)(From - ImageBase_),
                 Image_.begin() + (long)(To - ImageBase_));
  GdbFetchPolicy Policy;
  Policy.ReadAhead = ReadAhead;
  if (const uint64_t End = VolumeEnd(Address)) Policy.Limit = End;
  Policy.Bridge = GDB_REQUEST_COST;
  Known_.Fill(
      From, To,
      [this](uint32_t At, uint32_t Length) {
        AgentBytes_ += Length;
        return Agent_.ReadMemory(At, Length);
      },
      Policy);
  return Known_.Get(From, To);
}

void GdbFlash::FindVolumes() {
  const FlashRead Reader = [this](uint32_t Address, uint32_t Count) {
    return Read(Address, Count);
  };
  if (FromImage())
    Volumes_ = FlashVolumesFind(Reader, (uint32_t)ImageBase_);
  else
    Volumes_ = FlashVolumesFindDown(Reader, FLASH_LOWEST);
}

}  // namespace peihost
