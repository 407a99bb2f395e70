/*
 * Serves reads of the flash either from an image held in memory or from ranges fetched through the
 * agent and kept for reuse. Compare belongs before Use: it takes the machine's bytes through Read,
 * which answers from the image once one is in use. FindVolumes picks its search by the source, so
 * it follows that choice. The volumes it stores then bound the read-ahead of later reads.
 */
#include "tools/gdb/GdbFlash.h"

#include <algorithm>

#include "Foundation/Library/FwVol/FwVolRules.h"
#include "tools/base/HexText.h"

namespace peihost {

namespace {

constexpr uint64_t ADDRESS_SPACE_END = 0x100000000ull;
// The reset vector and the debug-unlock marker lie in the last 128 bytes.
constexpr uint64_t FLASH_TOP_COMPARED = 128;

struct Place {
  uint64_t From, To;
};

}  // namespace

void GdbFlash::Use(Bytes Image) {
  if (Image.empty() || Image.size() > ADDRESS_SPACE_END)
    throw ToolError("a flash image of " + std::to_string(Image.size()) + " bytes");
  // The image's last byte lies at 0xFFFFFFFF, so one of 4 MiB starts at 0xFFC00000. The size is
  // taken before the move below empties Image.
  ImageBase_ = ADDRESS_SPACE_END - Image.size();
  Image_ = std::move(Image);
}

uint64_t GdbFlash::VolumeEnd(uint32_t Address) const {
  // Comparing the offset with the length avoids a 32-bit sum, which would wrap to 0 for a volume
  // that ends at 4 GiB.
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

std::optional<std::string> GdbFlash::Compare(const Bytes &Image) {
  if (Image.empty() || Image.size() > ADDRESS_SPACE_END)
    throw ToolError("it is no flash image (" + std::to_string(Image.size()) + " bytes)");
  const uint64_t Base = ADDRESS_SPACE_END - Image.size();
  // Clips the range to the image, so that a search looking past either end gets fewer bytes, or
  // none, instead of iterators outside Image.
  const FlashRead FromFile = [&](uint32_t Address, uint32_t Count) {
    const uint64_t From = std::max<uint64_t>(Address, Base);
    const uint64_t To = std::min<uint64_t>((uint64_t)Address + Count, ADDRESS_SPACE_END);
    return From < To ? Bytes(Image.begin() + (long)(From - Base), Image.begin() + (long)(To - Base))
                     : Bytes();
  };
  std::vector<Place> Places;
  for (const FlashVolumeFound &Volume : FlashVolumesFind(FromFile, (uint32_t)Base)) {
    const Bytes Header = FromFile(Volume.Address, sizeof(EFI_FIRMWARE_VOLUME_HEADER));
    Places.push_back(
        {Volume.Address,
         Volume.Address +
             (uint64_t)FvRead16(&Header[offsetof(EFI_FIRMWARE_VOLUME_HEADER, HeaderLength)])});
    for (const FlashModule &Module :
         FlashModulesInVolume(FromFile(Volume.Address, Volume.Length), Volume.Address))
      Places.push_back({Module.TeAddress, Module.TeAddress + (uint64_t)FV_TE_HEADER_SIZE});
  }
  if (Places.empty()) throw ToolError("it holds no firmware volume that the core accepts");
  Places.push_back({ADDRESS_SPACE_END - std::min<uint64_t>(FLASH_TOP_COMPARED, Image.size()),
                    ADDRESS_SPACE_END});
  // The merge below looks back at the last read alone, so the places must come in ascending order.
  std::sort(Places.begin(), Places.end(),
            [](const Place &A, const Place &B) { return A.From < B.From; });
  // Places closer together than a request costs are read as one.
  std::vector<Place> Reads = {Places.front()};
  for (const Place &Next : Places) {
    // A place may lie inside the one before, hence the larger end. The bytes of a bridged gap are
    // compared too.
    if (Next.From <= Reads.back().To + GDB_REQUEST_COST)
      Reads.back().To = std::max(Reads.back().To, Next.To);
    else
      Reads.push_back(Next);
  }
  for (const Place &At : Reads) {
    const Bytes Machine = Read((uint32_t)At.From, (uint32_t)(At.To - At.From));
    const auto File = Image.begin() + (long)(At.From - Base);
    const auto Differ = std::mismatch(Machine.begin(), Machine.end(), File);
    if (Differ.first != Machine.end())
      return "the flash holds other bytes at " +
             HexText(At.From + (Differ.first - Machine.begin()), 8);
  }
  return std::nullopt;
}

void GdbFlash::FindVolumes() {
  // Going through Read leaves the headers the search fetched in Known_ for later reads.
  const FlashRead Reader = [this](uint32_t Address, uint32_t Count) {
    return Read(Address, Count);
  };
  // An image gives the start of the flash; without one its size is unknown, and a fixed bound is
  // passed.
  if (FromImage())
    Volumes_ = FlashVolumesFind(Reader, (uint32_t)ImageBase_);
  else
    Volumes_ = FlashVolumesFindDown(Reader, FLASH_SEARCH_LOW);
}

}  // namespace peihost
