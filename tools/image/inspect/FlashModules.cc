#include "tools/image/inspect/FlashModules.h"

#include <algorithm>
#include <cstring>
#include <optional>

#include "Foundation/Library/FwVol/FwVolRules.h"

namespace peihost {

namespace {

constexpr uint32_t VOLUME_STEP = 0x10000;
constexpr uint64_t DEBUG_ENTRY_SIZE = sizeof(EFI_IMAGE_DEBUG_DIRECTORY_ENTRY);
constexpr uint64_t CODEVIEW_SIZE = sizeof(EFI_IMAGE_DEBUG_CODEVIEW_NB10_ENTRY);
constexpr uint32_t SIGNATURE_OFFSET = offsetof(EFI_FIRMWARE_VOLUME_HEADER, Signature);

using NeedFunction = std::function<void(uint64_t Offset, uint64_t Count)>;

// The module name of the TE image at Te (Length bytes), or "" when it has none.
// Need makes bytes at an offset from Te readable.
std::string CodeViewName(const uint8_t *Te, uint64_t Length, const NeedFunction &Need) {
  EFI_TE_IMAGE_HEADER Header;
  std::memcpy(&Header, Te, sizeof Header);
  const EFI_IMAGE_DATA_DIRECTORY Debug = Header.DataDirectory[EFI_TE_IMAGE_DIRECTORY_ENTRY_DEBUG];
  // RVAs count from the original image, whose first StrippedSize bytes are gone.
  auto Offset = [&](uint32_t Rva) -> uint64_t {
    return (uint64_t)Rva + FV_TE_HEADER_SIZE - Header.StrippedSize;
  };
  if ((uint64_t)Debug.VirtualAddress + FV_TE_HEADER_SIZE < Header.StrippedSize) return "";
  for (uint64_t Entry = 0; Entry + DEBUG_ENTRY_SIZE <= Debug.Size; Entry += DEBUG_ENTRY_SIZE) {
    const uint64_t At = Offset(Debug.VirtualAddress) + Entry;
    if (At + DEBUG_ENTRY_SIZE > Length) return "";
    Need(At, DEBUG_ENTRY_SIZE);
    EFI_IMAGE_DEBUG_DIRECTORY_ENTRY D;
    std::memcpy(&D, Te + At, sizeof D);
    if (D.Type != EFI_IMAGE_DEBUG_TYPE_CODEVIEW) continue;
    if ((uint64_t)D.RVA + FV_TE_HEADER_SIZE < Header.StrippedSize) return "";
    const uint64_t Record = Offset(D.RVA);
    if (D.SizeOfData < CODEVIEW_SIZE || Record + D.SizeOfData > Length) return "";
    Need(Record, D.SizeOfData);
    if (FvRead32(Te + Record) != CODEVIEW_SIGNATURE_NB10) return "";
    std::string Name;
    for (uint64_t I = Record + CODEVIEW_SIZE; I < Record + D.SizeOfData && Te[I]; I++)
      Name.push_back((char)Te[I]);
    return Name;
  }
  return "";
}

// The header at At when the core's rules accept a volume there.
std::optional<EFI_FIRMWARE_VOLUME_HEADER> VolumeAt(const FlashRead &Read, uint64_t At) {
  Bytes Header = Read((uint32_t)At, sizeof(EFI_FIRMWARE_VOLUME_HEADER));
  if (Header.size() < sizeof(EFI_FIRMWARE_VOLUME_HEADER)) return std::nullopt;
  EFI_FIRMWARE_VOLUME_HEADER Fv;
  std::memcpy(&Fv, Header.data(), sizeof Fv);
  if (FvVolumeCheck(&Fv, At) != FvVolumeUsable) return std::nullopt;
  return Fv;
}

}  // namespace

FlashRead FlashImageRead(Bytes Image) {
  auto Shared = std::make_shared<const Bytes>(std::move(Image));
  return [Shared](uint32_t Address, uint32_t Count) {
    const uint64_t Base = FV_ADDRESS_SPACE_END - Shared->size();
    Bytes Out;
    for (uint64_t At = Address; At < (uint64_t)Address + Count && At < FV_ADDRESS_SPACE_END; At++)
      Out.push_back(At >= Base ? (*Shared)[At - Base] : 0xFF);
    return Out;
  };
}

std::vector<FlashVolumeFound> FlashVolumesFind(const FlashRead &Read, uint32_t Low) {
  std::vector<FlashVolumeFound> Found;
  for (uint64_t At = Low; At < FV_ADDRESS_SPACE_END; At += VOLUME_STEP) {
    std::optional<EFI_FIRMWARE_VOLUME_HEADER> Fv = VolumeAt(Read, At);
    if (!Fv) continue;
    Found.push_back({(uint32_t)At, (uint32_t)Fv->FvLength});
    // The next volume starts past this one, on the next step.
    At = BytesAlignUp(At + Fv->FvLength, VOLUME_STEP) - VOLUME_STEP;
  }
  return Found;
}

std::vector<FlashVolumeFound> FlashVolumesFindDown(const FlashRead &Read, uint32_t Low) {
  std::vector<FlashVolumeFound> Found;  // highest first while searching
  uint64_t Lowest = FV_ADDRESS_SPACE_END, Largest = 0;
  bool BootFound = false;
  for (uint64_t At = FV_ADDRESS_SPACE_END - VOLUME_STEP; At >= Low; At -= VOLUME_STEP) {
    if (BootFound && At + std::max<uint64_t>(Largest, FLASH_SEARCH_BELOW) < Lowest) break;
    const Bytes Signature = Read((uint32_t)At + SIGNATURE_OFFSET, sizeof(UINT32));
    if (Signature.size() == sizeof(UINT32) && FvRead32(Signature.data()) == EFI_FVH_SIGNATURE) {
      if (std::optional<EFI_FIRMWARE_VOLUME_HEADER> Fv = VolumeAt(Read, At)) {
        const uint64_t End = At + Fv->FvLength;
        std::erase_if(Found, [&](const FlashVolumeFound &Inner) { return Inner.Address < End; });
        Found.push_back({(uint32_t)At, (uint32_t)Fv->FvLength});
        BootFound = BootFound || End == FV_ADDRESS_SPACE_END;
        Lowest = At;
        Largest = std::max<uint64_t>(Largest, Fv->FvLength);
      }
    }
    if (At < VOLUME_STEP) break;
  }
  std::reverse(Found.begin(), Found.end());
  return Found;
}

std::vector<FlashModule> FlashModulesInVolume(const FlashVolumeView &View, uint32_t Address) {
  std::vector<FlashModule> Modules;
  if (View.Length < sizeof(EFI_FIRMWARE_VOLUME_HEADER)) return Modules;
  View.Need(0, sizeof(EFI_FIRMWARE_VOLUME_HEADER));
  const auto *Fv = reinterpret_cast<const EFI_FIRMWARE_VOLUME_HEADER *>(View.Data);
  if (FvVolumeCheck(Fv, Address) != FvVolumeUsable || Fv->FvLength > View.Length) return Modules;
  FV_FILE_WALK Walk = FvFileWalkStart(Fv);
  while (FvFileWalkReaches(Walk)) {
    const uint64_t FileOffset = Walk.Offset;
    View.Need(FileOffset, FV_FILE_HEADER_SIZE);
    const EFI_FFS_FILE_HEADER *File = FvFileWalkFile(Walk);
    FV_FILE_CHECK Check = FvFileWalkStep(Walk);
    if (FvFileEndsWalk(Check)) break;
    if (Check != FvFileComplete) continue;
    const uint64_t SectionsOffset = FileOffset + FV_FILE_HEADER_SIZE;
    const uint8_t *Sections = View.Data + SectionsOffset;
    const uint32_t Length = FfsSize24(File->Size) - FV_FILE_HEADER_SIZE;
    for (uint32_t Parsed = 0; Parsed < Length; Parsed = FvSectionNext(Sections, Parsed)) {
      View.Need(SectionsOffset + Parsed,
                std::min<uint32_t>(FV_SECTION_HEADER_SIZE, Length - Parsed));
      if (FvSectionCheck(Sections, Parsed, Length) != FvSectionSound) break;
      const uint32_t Size = FfsSize24(Sections + Parsed) - FV_SECTION_HEADER_SIZE;
      if (Sections[Parsed + 3] != EFI_SECTION_TE || Size < FV_TE_HEADER_SIZE) continue;
      const uint64_t TeOffset = SectionsOffset + Parsed + FV_SECTION_HEADER_SIZE;
      View.Need(TeOffset, FV_TE_HEADER_SIZE);
      const uint8_t *Te = View.Data + TeOffset;
      if (FvRead16(Te) != EFI_TE_IMAGE_HEADER_SIGNATURE) continue;
      FlashModule Module;
      Module.TeAddress = (uint32_t)(Address + TeOffset);
      Module.ImageBase = Module.TeAddress + FV_TE_HEADER_SIZE - FvRead16(Te + 6);
      Module.Name = CodeViewName(
          Te, Size, [&](uint64_t Offset, uint64_t Count) { View.Need(TeOffset + Offset, Count); });
      Modules.push_back(Module);
    }
  }
  return Modules;
}

std::vector<FlashModule> FlashModulesInVolume(const Bytes &Volume, uint32_t Address) {
  return FlashModulesInVolume(FlashVolumeView{Volume.data(), Volume.size()}, Address);
}

}  // namespace peihost
