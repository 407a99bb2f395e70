// Host-function PEIMs: the dispatcher's entry computation must land on the function.
#include <gtest/gtest.h>

#include "PeImage.h"
#include "tools/image/volume/HostImage.h"
#include "tools/image/volume/HostVolume.h"

namespace peihost {
namespace {

// Builds volumes in the test's own memory whose PEIM images take an ordinary C function as their
// entry point, and checks that the address computed from each image header is that function's.
// Each test fills a Volume plan, turns it into a HostVolume, and finds the image in a file with
// SectionData. TeEntry or Pe32Entry then repeats the entry computation for that image format, and
// the result is compared with HostFunctionAddress.
constexpr EFI_GUID PeimName = {0x01234567, 0x89AB, 0xCDEF, {1, 1, 2, 3, 5, 8, 13, 21}};

// The tests never call this function; they only compare its address.
extern "C" EFI_STATUS HostPeimEntry(EFI_FFS_FILE_HEADER *, EFI_PEI_SERVICES **) { return 0; }

// Returns the data of the file's first section of this type, just past its 4-byte header, or null
// if the walk reaches the file's end. It starts at 24, after the file header, and expects
// well-formed sections.
const uint8_t *SectionData(const EFI_FFS_FILE_HEADER *File, uint8_t Type) {
  const uint8_t *Raw = reinterpret_cast<const uint8_t *>(File);
  uint32_t Offset = 24;
  while (Offset + 4 <= FfsSize24(File->Size)) {
    if (Raw[Offset + 3] == Type) return Raw + Offset + 4;
    // A section's size leaves out the padding after it. A 6-byte section at 24 ends at 30, and the
    // next header is at 24 + 8 = 32.
    Offset += (uint32_t)BytesAlignUp(FfsSize24(Raw + Offset), 4);
  }
  return nullptr;
}

// TE header + AddressOfEntryPoint + 40 - StrippedSize, in 32-bit arithmetic.
uint32_t TeEntry(const uint8_t *Te) {
  auto *Header = reinterpret_cast<const EFI_TE_IMAGE_HEADER *>(Te);
  // The function may lie at a lower address than the volume; the unsigned sum then wraps modulo
  // 2^32 and still lands on it.
  return HostAddress(Te) + Header->AddressOfEntryPoint + 40 - Header->StrippedSize;
}

// The entry point counts from the start of the image, so it is added to Data even when the PE
// header lies further in.
uint32_t Pe32Entry(const uint8_t *Data) {
  const uint8_t *Pe = Data;
  // The 16 bits at 0x3C of a DOS header give the PE header's offset; without a DOS header the PE
  // header is at Data itself.
  if (BytesGet16(Data) == EFI_IMAGE_DOS_SIGNATURE) Pe = Data + BytesGet16(Data + 0x3C);
  return HostAddress(Data) + BytesGet32(Pe + EFI_IMAGE_PE_ENTRY_POINT_OFFSET);
}

TEST(HostFunctionImage, TeEntryLandsOnTheFunctionWithDepexFirst) {
  Volume Plan;
  Plan.Files.push_back(FfsHostPeim(PeimName, &HostPeimEntry, "gEfiPeiMemoryDiscoveredPpiGuid"));
  Plan.Files.push_back(FfsHostPeim(PeimName, &HostPeimEntry));
  HostVolume Fv(Plan);
  EXPECT_EQ(Fv.Header()->Signature, EFI_FVH_SIGNATURE);
  EXPECT_EQ(Fv.Header()->FvLength, Fv.Size());
  for (size_t I = 0; I < 2; I++) {
    const EFI_FFS_FILE_HEADER *File = Fv.File(I);
    EXPECT_EQ(File->Type, EFI_FV_FILETYPE_PEIM);
    const uint8_t *Te = SectionData(File, EFI_SECTION_TE);
    ASSERT_NE(Te, nullptr);
    EXPECT_EQ(BytesGet16(Te), EFI_TE_IMAGE_HEADER_SIGNATURE);
    EXPECT_EQ(TeEntry(Te), HostFunctionAddress(&HostPeimEntry));
  }
  // SectionData finds a section wherever it lies, so the order is checked on the raw bytes: byte 3
  // of the first section header is its type.
  const uint8_t *First = reinterpret_cast<const uint8_t *>(Fv.File(0));
  EXPECT_EQ(First[24 + 3], EFI_SECTION_PEI_DEPEX);
  EXPECT_EQ(SectionData(Fv.File(1), EFI_SECTION_PEI_DEPEX), nullptr);
}

TEST(HostFunctionImage, Pe32EntryWithAndWithoutDosHeader) {
  for (bool Dos : {true, false}) {
    Volume Plan;
    FfsFile File;
    File.Name = PeimName;
    File.Sections.push_back(FfsHostPe32Section(HostFunctionAddress(&HostPeimEntry), Dos));
    Plan.Files = {File};
    HostVolume Fv(Plan);
    const uint8_t *Data = SectionData(Fv.File(0), EFI_SECTION_PE32);
    ASSERT_NE(Data, nullptr);
    // Shows that the flag really changed the image, so that both branches of Pe32Entry run.
    EXPECT_EQ(BytesGet16(Data) == EFI_IMAGE_DOS_SIGNATURE, Dos);
    EXPECT_EQ(Pe32Entry(Data), HostFunctionAddress(&HostPeimEntry));
  }
}

TEST(HostFunctionImage, HostVolumeHonoursLargeAlignment) {
  Volume Plan;
  FfsFile File;
  File.Name = PeimName;
  // The alignment holds for the file's contents, which start after the 24-byte file header, not
  // for the header itself.
  File.Alignment = 0x1000;
  File.Sections.push_back(FfsHostTeSection(HostFunctionAddress(&HostPeimEntry)));
  Plan.Files = {File};
  HostVolume Fv(Plan);
  const uint8_t *Te = SectionData(Fv.File(0), EFI_SECTION_TE);
  EXPECT_EQ(HostAddress(Te) % 0x1000, 4u);  // after the section header
  EXPECT_EQ(TeEntry(Te), HostFunctionAddress(&HostPeimEntry));
  // After the move the files must be reachable through the new owner; Fv is not used again.
  HostVolume Moved = std::move(Fv);
  EXPECT_EQ(Moved.File(0)->Type, EFI_FV_FILETYPE_PEIM);
}

}  // namespace
}  // namespace peihost
