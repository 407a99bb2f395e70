// Volumes and FFS files as they land in memory: the bytes the core's search reads.
#include <gtest/gtest.h>

#include "Guids.h"
#include "tools/base/ToolError.h"
#include "tools/image/volume/Volume.h"

namespace peihost {
namespace {

constexpr EFI_GUID FileA = {0x11111111, 0x2222, 0x3333, {1, 2, 3, 4, 5, 6, 7, 8}};
constexpr EFI_GUID FileB = {0xAAAAAAAA, 0xBBBB, 0xCCCC, {8, 7, 6, 5, 4, 3, 2, 1}};

const EFI_FFS_FILE_HEADER *FileAt(const BuiltVolume &Built, size_t Index) {
  return reinterpret_cast<const EFI_FFS_FILE_HEADER *>(&Built.Data[Built.FileOffsets.at(Index)]);
}

FfsFile RawFile(const EFI_GUID &Name, size_t DataSize) {
  FfsFile File;
  File.Name = Name;
  File.Type = EFI_FV_FILETYPE_FREEFORM;
  File.Sections.push_back(FfsRawSection(Bytes(DataSize, 0x5A)));
  return File;
}

TEST(HostVolumeBuilder, HeaderIsCheckedAndSummed) {
  for (bool Polarity : {true, false}) {
    Volume Plan;
    Plan.ErasePolarity = Polarity;
    Plan.Size = 0x2000;
    BuiltVolume Built = VolumeBuild(Plan, 0xFFFFE000);
    ASSERT_EQ(Built.Data.size(), 0x2000u);
    auto *Fv = reinterpret_cast<const EFI_FIRMWARE_VOLUME_HEADER *>(Built.Data.data());
    for (uint8_t Byte : Fv->ZeroVector) EXPECT_EQ(Byte, 0);
    EXPECT_EQ(std::memcmp(&Fv->FileSystemGuid, &gEfiFirmwareFileSystemGuid, 16), 0);
    EXPECT_EQ(Fv->FvLength, 0x2000u);
    EXPECT_EQ(Fv->Signature, EFI_FVH_SIGNATURE);
    EXPECT_EQ(Fv->Attributes & EFI_FVB_ERASE_POLARITY, Polarity ? EFI_FVB_ERASE_POLARITY : 0u);
    EXPECT_EQ(Fv->Attributes & 0x3, 0x3u);  // read enable/disable capabilities
    EXPECT_EQ(Fv->HeaderLength, 0x48);
    EXPECT_EQ(Fv->FvBlockMap[0].NumBlocks * Fv->FvBlockMap[0].BlockLength, 0x2000u);
    EXPECT_EQ(BytesGet64(&Built.Data[0x40]), 0u);  // block map terminator
    uint16_t Sum = 0;
    for (size_t I = 0; I < Fv->HeaderLength; I += 2) Sum += BytesGet16(&Built.Data[I]);
    EXPECT_EQ(Sum, 0);
    for (size_t I = 0x48; I < Built.Data.size(); I++)
      ASSERT_EQ(Built.Data[I], Polarity ? 0xFF : 0x00) << "free space at " << I;
  }
}

TEST(HostVolumeBuilder, FileHeaderChecksumStateAndSize) {
  for (bool Polarity : {true, false}) {
    Volume Plan;
    Plan.ErasePolarity = Polarity;
    Plan.Size = 0x1000;
    Plan.Files = {RawFile(FileA, 5), RawFile(FileB, 8)};
    BuiltVolume Built = VolumeBuild(Plan, 0x100000);
    const EFI_FFS_FILE_HEADER *A = FileAt(Built, 0);
    EXPECT_EQ(Built.FileOffsets[0], 0x48u);
    EXPECT_EQ(std::memcmp(&A->Name, &FileA, 16), 0);
    EXPECT_EQ(A->Type, EFI_FV_FILETYPE_FREEFORM);
    EXPECT_EQ(A->State, Polarity ? 0xF8 : 0x07);
    EXPECT_EQ(A->IntegrityCheck.File, 0xAA);
    EXPECT_EQ(A->Attributes & FFS_ATTRIB_CHECKSUM, 0);
    EXPECT_EQ(FfsSize24(A->Size), 24u + 4 + 5);
    // The header sums to zero with State and the file checksum counted as zero.
    const uint8_t *Raw = reinterpret_cast<const uint8_t *>(A);
    unsigned Sum = 0;
    for (int I = 0; I < 24; I++) Sum += (I == 0x11 || I == 0x17) ? 0 : Raw[I];
    EXPECT_EQ(Sum % 256, 0u);
    // The section: size and type, then the data.
    EXPECT_EQ(FfsSize24(Raw + 24), 9u);
    EXPECT_EQ(Raw[27], EFI_SECTION_RAW);
    // The next file on the next 8-byte boundary; the gap holds the erase value.
    EXPECT_EQ(Built.FileOffsets[1], 0x48u + 0x28);
    for (uint32_t I = 0x48 + 33; I < Built.FileOffsets[1]; I++)
      EXPECT_EQ(Built.Data[I], Polarity ? 0xFF : 0x00);
  }
}

TEST(HostVolumeBuilder, SectionsAreFourByteAlignedInFileOrder) {
  Volume Plan;
  FfsFile File;
  File.Name = FileA;
  Bytes Code(7, EFI_DEP_TRUE);  // 15 bytes of opcodes: a section of 0x13 bytes
  Code.insert(Code.end(), 6, EFI_DEP_AND);
  Code.insert(Code.end(), {EFI_DEP_NOT, EFI_DEP_END});
  File.Sections.push_back(FfsDepexCodeSection(Code));
  File.Sections.push_back(FfsRawSection(Bytes(3, 0x77)));
  Plan.Files = {File};
  BuiltVolume Built = VolumeBuild(Plan, 0);
  const uint8_t *Raw = reinterpret_cast<const uint8_t *>(FileAt(Built, 0));
  EXPECT_EQ(FfsSize24(Raw + 24), 0x13u);
  EXPECT_EQ(Raw[24 + 3], EFI_SECTION_PEI_DEPEX);
  EXPECT_EQ(Raw[24 + 0x12], EFI_DEP_END);
  EXPECT_EQ(Raw[24 + 0x14 + 3], EFI_SECTION_RAW);  // 0x13 rounded up to 0x14
  EXPECT_EQ(FfsSize24(Raw + 24 + 0x14), 7u);
  EXPECT_EQ(FfsSize24(reinterpret_cast<const EFI_FFS_FILE_HEADER *>(Raw)->Size), 24u + 0x14 + 7);
  // A volume without a size is as long as its files, rounded up to 8.
  EXPECT_EQ(Built.Data.size(), BytesAlignUp(0x48 + 24 + 0x14 + 7, 8));
}

TEST(HostVolumeBuilder, PadFileMeetsRequestedAlignment) {
  // The first file's data would start at 0x60 from the volume's base: aligned for
  // some cases, off by a gap too short for a pad file (8, 16) or a long one in others.
  struct Case {
    uint32_t Alignment, Base, Pad;
  };
  const Case Cases[] = {
      {16, 0, 0}, {32, 8, 24}, {32, 0x10, 48}, {0x1000, 0, 0xFA0}, {0x1000, 0xFFFC0000, 0xFA0},
      {8, 0, 0}};
  for (const Case &C : Cases) {
    Volume Plan;
    FfsFile Aligned = RawFile(FileB, 16);
    Aligned.Alignment = C.Alignment;
    Plan.Files = {Aligned};
    BuiltVolume Built = VolumeBuild(Plan, C.Base);
    uint32_t At = Built.FileOffsets[0];
    EXPECT_EQ((C.Base + At + 24) % C.Alignment, 0u) << C.Alignment << " at " << C.Base;
    EXPECT_EQ(At - 0x48, C.Pad) << C.Alignment << " at " << C.Base;
    if (C.Pad) {
      auto *Pad = reinterpret_cast<const EFI_FFS_FILE_HEADER *>(&Built.Data[0x48]);
      EXPECT_EQ(Pad->Type, EFI_FV_FILETYPE_FFS_PAD);
      EXPECT_EQ(FfsSize24(Pad->Size), C.Pad);
      EXPECT_TRUE(FfsHeaderChecksumValid(Pad));
      EXPECT_EQ(Pad->State, 0xF8);
    }
  }
}

TEST(HostVolumeBuilder, TopFileEndsAtVolumeEnd) {
  // Data lengths that leave no gap, a gap too short for a pad file, and a long gap.
  for (size_t DataSize :
       {0x1000u - 0x48 - 28, 0x1000u - 0x48 - 28 - 8, 0x1000u - 0x48 - 28 - 13, 0x100u}) {
    Volume Plan;
    Plan.Size = 0x1000;
    FfsFile Top = RawFile(gEfiFfsVolumeTopFileGuid, DataSize);
    Top.Type = EFI_FV_FILETYPE_RAW;
    Top.Sections.back().Data.back() = 0xC3;
    Top.AtVolumeEnd = true;
    Plan.Files = {Top};
    BuiltVolume Built = VolumeBuild(Plan, 0xFFFFF000);
    const EFI_FFS_FILE_HEADER *File = FileAt(Built, 0);
    EXPECT_EQ(Built.FileOffsets[0] + FfsSize24(File->Size), 0x1000u) << DataSize;
    EXPECT_EQ(Built.Data.back(), 0xC3);
    uint32_t Gap = Built.FileOffsets[0] - 0x48;
    EXPECT_TRUE(Gap == 0 || Gap >= 24) << Gap;
    if (Gap) {
      EXPECT_EQ(reinterpret_cast<const EFI_FFS_FILE_HEADER *>(&Built.Data[0x48])->Type,
                EFI_FV_FILETYPE_FFS_PAD);
    }
  }
}

TEST(HostVolumeBuilder, RefusesWhatDoesNotFit) {
  Volume Full;
  Full.Size = 0x100;
  Full.Files = {RawFile(FileA, 0x100)};
  EXPECT_THROW(VolumeBuild(Full, 0), ToolError);

  Volume TopTooBig;
  TopTooBig.Size = 0x100;
  FfsFile Top = RawFile(gEfiFfsVolumeTopFileGuid, 0x90);
  Top.AtVolumeEnd = true;
  TopTooBig.Files = {RawFile(FileA, 0x40), Top};
  EXPECT_THROW(VolumeBuild(TopTooBig, 0), ToolError);

  Volume TopNotLast;
  TopNotLast.Size = 0x1000;
  TopNotLast.Files = {Top, RawFile(FileA, 8)};
  EXPECT_THROW(VolumeBuild(TopNotLast, 0), ToolError);

  Volume Huge;
  Huge.Files = {RawFile(FileA, 0x1000000)};
  EXPECT_THROW(VolumeBuild(Huge, 0), ToolError);

  Volume Odd;
  Odd.Size = 0x1004;
  EXPECT_THROW(VolumeBuild(Odd, 0), ToolError);
}

TEST(HostVolumeBuilder, StatesAsGivenAreStoredForThePolarity) {
  for (bool Polarity : {true, false}) {
    Volume Plan;
    Plan.ErasePolarity = Polarity;
    FfsFile Deleted = RawFile(FileA, 4);
    Deleted.State = FfsStateValid | EFI_FILE_DELETED;
    Plan.Files = {Deleted};
    BuiltVolume Built = VolumeBuild(Plan, 0);
    uint8_t Stored = FileAt(Built, 0)->State;
    EXPECT_EQ(Polarity ? (uint8_t)~Stored : Stored, 0x17);
  }
}

}  // namespace
}  // namespace peihost
