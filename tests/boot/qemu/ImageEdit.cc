#include "ImageEdit.h"

#include <gtest/gtest.h>

#include <cstring>

#include "Foundation/Library/FwVol/FwVolRules.h"
#include "Q35FlashMap.h"
#include "tools/base/FileIo.h"
#include "tools/image/flash/FlashImage.h"
#include "tools/image/flash/Layout.h"

namespace {

// The image ends at 4 GiB, so address 0xFFFFFF80 is 0x80 bytes before its end.
constexpr uint64_t ImageBase = 0x100000000ull - Q35_IMAGE_SIZE;

}  // namespace

Bytes ImageWithout(const std::string &FileName) {
  peihost::Layout Map = peihost::LayoutLoad(Q35_LAYOUT_PATH);
  size_t Removed = 0;
  for (peihost::LayoutVolume &Volume : Map.Volumes) {
    Removed += std::erase_if(
        Volume.Entries, [&](const peihost::LayoutEntry &Entry) { return Entry.Name == FileName; });
  }
  // Zero means no entry has that name, two or more a duplicate; the image is built either way.
  EXPECT_EQ(Removed, 1u) << FileName;
  return peihost::FlashImageBuild(Map, Q35_MODULES_DIR, PEI_DEBUG_UNLOCK_VALUE);
}

Bytes BuiltImage() { return peihost::FileRead(Q35_IMAGE_PATH); }

uint8_t *At(Bytes &Image, uint32_t Address) { return Image.data() + (Address - ImageBase); }

EFI_FFS_FILE_HEADER *FileIn(Bytes &Image, uint32_t VolumeBase, const EFI_GUID &Name) {
  const auto *Volume = reinterpret_cast<const EFI_FIRMWARE_VOLUME_HEADER *>(At(Image, VolumeBase));
  FV_FILE_WALK Walk = FvFileWalkStart(Volume);
  while (FvFileWalkReaches(Walk)) {
    auto *File = const_cast<EFI_FFS_FILE_HEADER *>(FvFileWalkFile(Walk));
    // The step also moves the walk on, so File is taken before it.
    if (FvFileWalkStep(Walk) != FvFileComplete) {
      break;
    }
    if (std::memcmp(&File->Name, &Name, sizeof(Name)) == 0) {
      return File;
    }
  }
  ADD_FAILURE() << "no such file in the volume at 0x" << std::hex << VolumeBase;
  return nullptr;
}

uint32_t TeEntryAddress(Bytes &Image, EFI_FFS_FILE_HEADER *File) {
  const uint8_t *Sections = reinterpret_cast<const uint8_t *>(File) + FV_FILE_HEADER_SIZE;
  const uint32_t Length = FfsSize24(File->Size) - FV_FILE_HEADER_SIZE;
  for (uint32_t Parsed = 0; Parsed < Length; Parsed = FvSectionNext(Sections, Parsed)) {
    if (FvSectionCheck(Sections, Parsed, Length) != FvSectionSound) {
      break;
    }
    const auto *Section = reinterpret_cast<const EFI_COMMON_SECTION_HEADER *>(Sections + Parsed);
    uint32_t EntryOffset = 0;
    if (Section->Type == EFI_SECTION_TE &&
        FvTeEntryOffset(reinterpret_cast<const uint8_t *>(Section + 1),
                        FfsSize24(Section->Size) - FV_SECTION_HEADER_SIZE, &EntryOffset)) {
      // The entry offset counts from the section's data, so that data's own offset in Image is
      // added; File must point into Image.
      return (uint32_t)(ImageBase +
                        (reinterpret_cast<const uint8_t *>(Section + 1) - Image.data()) +
                        EntryOffset);
    }
  }
  ADD_FAILURE() << "no TE section";
  return 0;
}
