#include "tools/image/inspect/FlashModules.h"

#include <cstring>

#include "Foundation/Library/FwVol/FwVolRules.h"

namespace peihost {

namespace {

constexpr uint32_t VOLUME_STEP = 0x10000;
constexpr uint64_t DEBUG_ENTRY_SIZE = sizeof(EFI_IMAGE_DEBUG_DIRECTORY_ENTRY);
constexpr uint64_t CODEVIEW_SIZE = sizeof(EFI_IMAGE_DEBUG_CODEVIEW_NB10_ENTRY);

// The module name of the TE image at Te (Length bytes), or "" when it has none.
std::string CodeViewName(const uint8_t *Te, uint64_t Length) {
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
    EFI_IMAGE_DEBUG_DIRECTORY_ENTRY D;
    std::memcpy(&D, Te + At, sizeof D);
    if (D.Type != EFI_IMAGE_DEBUG_TYPE_CODEVIEW) continue;
    if ((uint64_t)D.RVA + FV_TE_HEADER_SIZE < Header.StrippedSize) return "";
    const uint64_t Record = Offset(D.RVA);
    if (D.SizeOfData < CODEVIEW_SIZE || Record + D.SizeOfData > Length) return "";
    if (FvRead32(Te + Record) != CODEVIEW_SIGNATURE_NB10) return "";
    std::string Name;
    for (uint64_t I = Record + CODEVIEW_SIZE; I < Record + D.SizeOfData && Te[I]; I++)
      Name.push_back((char)Te[I]);
    return Name;
  }
  return "";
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
    Bytes Header = Read((uint32_t)At, sizeof(EFI_FIRMWARE_VOLUME_HEADER));
    if (Header.size() < sizeof(EFI_FIRMWARE_VOLUME_HEADER)) continue;
    EFI_FIRMWARE_VOLUME_HEADER Fv;
    std::memcpy(&Fv, Header.data(), sizeof Fv);
    if (FvVolumeCheck(&Fv, At) != FvVolumeUsable) continue;
    Found.push_back({(uint32_t)At, (uint32_t)Fv.FvLength});
    // The next volume starts past this one, on the next step.
    At = BytesAlignUp(At + Fv.FvLength, VOLUME_STEP) - VOLUME_STEP;
  }
  return Found;
}

std::vector<FlashModule> FlashModulesInVolume(const Bytes &Volume, uint32_t Address) {
  std::vector<FlashModule> Modules;
  if (Volume.size() < sizeof(EFI_FIRMWARE_VOLUME_HEADER)) return Modules;
  const auto *Fv = reinterpret_cast<const EFI_FIRMWARE_VOLUME_HEADER *>(Volume.data());
  if (FvVolumeCheck(Fv, Address) != FvVolumeUsable || Fv->FvLength > Volume.size()) return Modules;
  FV_FILE_WALK Walk = FvFileWalkStart(Fv);
  while (FvFileWalkReaches(Walk)) {
    const uint64_t FileOffset = Walk.Offset;
    const EFI_FFS_FILE_HEADER *File = FvFileWalkFile(Walk);
    FV_FILE_CHECK Check = FvFileWalkStep(Walk);
    if (FvFileEndsWalk(Check)) break;
    if (Check != FvFileComplete) continue;
    const uint8_t *Sections = Volume.data() + FileOffset + FV_FILE_HEADER_SIZE;
    const uint32_t Length = FfsSize24(File->Size) - FV_FILE_HEADER_SIZE;
    for (uint32_t Parsed = 0; Parsed < Length; Parsed = FvSectionNext(Sections, Parsed)) {
      if (FvSectionCheck(Sections, Parsed, Length) != FvSectionSound) break;
      const uint32_t Size = FfsSize24(Sections + Parsed) - FV_SECTION_HEADER_SIZE;
      if (Sections[Parsed + 3] != EFI_SECTION_TE || Size < FV_TE_HEADER_SIZE) continue;
      const uint8_t *Te = Sections + Parsed + FV_SECTION_HEADER_SIZE;
      if (FvRead16(Te) != EFI_TE_IMAGE_HEADER_SIGNATURE) continue;
      FlashModule Module;
      Module.TeAddress = (uint32_t)(Address + (uint64_t)(Te - Volume.data()));
      Module.ImageBase = Module.TeAddress + FV_TE_HEADER_SIZE - FvRead16(Te + 6);
      Module.Name = CodeViewName(Te, Size);
      Modules.push_back(Module);
    }
  }
  return Modules;
}

}  // namespace peihost
