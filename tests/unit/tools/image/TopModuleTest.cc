// The volume-top module must match where its file lands: the end of 4 GiB, with
// the reset vector and the marker's reserved bytes.
#include <gtest/gtest.h>

#include "tests/unit/tools/ToolsTestSupport.h"
#include "tools/base/ToolError.h"
#include "tools/image/module/TopModule.h"
#include "tools/image/volume/Volume.h"

namespace peihost {
namespace {

// One section of Size bytes of 0xF4 (hlt) starting at Address, the marker zeroed.
ElfModule TopLike(uint32_t Address, uint64_t Size) {
  ElfModule Module;
  Module.Name = "top.elf";
  ElfSection S{".text", 1, SHF_ALLOC | SHF_EXECINSTR, Address, (uint32_t)Size,
               1,       0, Bytes((size_t)Size, 0xF4)};
  if (Address <= UnlockMarkerAddress && Address + Size >= UnlockMarkerAddress + 8ull)
    std::fill_n(S.Data.begin() + (UnlockMarkerAddress - Address), 8, 0);
  Module.Sections = {ElfSection{}, S};
  return Module;
}

TEST(HostTopModule, BytesUpToFourGiBWithTheMarker) {
  TopModuleBytes Top = TopModuleRead(TopLike(0xFFFFFF00, 0x100), 0x1122334455667788ull);
  EXPECT_EQ(Top.Lowest, 0xFFFFFF00u);
  ASSERT_EQ(Top.Data.size(), 0x100u);
  EXPECT_EQ(BytesGet64(&Top.Data[0x80]), 0x1122334455667788ull);
  EXPECT_EQ(Top.Data[0xF0], 0xF4);
  // A module that starts above the marker still gets it below its code.
  TopModuleBytes Small = TopModuleRead(TopLike(0xFFFFFFF0, 0x10), 1);
  EXPECT_EQ(Small.Lowest, UnlockMarkerAddress);
  EXPECT_EQ(Small.Data[0], 1);
}

TEST(HostTopModule, RefusesAddressesThatDoNotMatch) {
  ElfModule Fixups = TopLike(0xFFFFFF00, 0x100);
  Fixups.Relocations = {{0xFFFFFF10, R_386_RELATIVE, 0}};
  ElfModule Marker = TopLike(0xFFFFFF00, 0x100);
  Marker.Sections[1].Data[0x83] = 1;
  // Bytes from low memory up to 4 GiB would not fit in a file of 24-bit size.
  ElfModule Spread = TopLike(0xFFFFFF00, 0x100);
  Spread.Sections.push_back({".low", 1, SHF_ALLOC, 0x1000, 0x10, 1, 0, Bytes(0x10, 0)});
  const std::pair<ElfModule, const char *> Cases[] = {
      {Spread, "span 0xFFFFF000 bytes below 4 GiB (from 0x00001000), more than"},
      {TopLike(0xFFFFFF00, 0xF0), "ends at 0xFFFFFFF0, not at 4 GiB"},
      {TopLike(0xFFFF0000, 0xF000), "ends at 0xFFFFF000"},
      {Fixups, "it has 1 fix-ups"},
      {Marker, "has content at 0xFFFFFF80"},
  };
  for (const auto &[Module, Message] : Cases) {
    try {
      TopModuleRead(Module, 0);
      ADD_FAILURE() << Message;
    } catch (const ToolError &Error) {
      EXPECT_NE(std::string(Error.what()).find(Message), std::string::npos) << Error.what();
    }
  }
  // A section that ends at 4 GiB but leaves the reset vector out.
  ElfModule Gap = TopLike(0xFFFFFF00, 0x100);
  Gap.Sections[1].Size = 0xE0;
  Gap.Sections[1].Data.resize(0xE0);
  ElfSection Tail = Gap.Sections[1];
  Tail.Address = 0xFFFFFFF8;
  Tail.Size = 8;
  Tail.Data.assign(8, 0);
  Gap.Sections.push_back(Tail);
  EXPECT_THROW(TopModuleRead(Gap, 0), ToolError);
}

TEST(HostTopModule, FileDataLandsAtItsLinkedAddresses) {
  // Every length modulo 8 of the module, after a file that leaves gaps of all sizes.
  for (uint32_t Length = 0x100; Length < 0x108; Length++) {
    TopModuleBytes Top = TopModuleRead(TopLike((uint32_t)(FlashTop - Length), Length), 7);
    Volume Plan;
    Plan.Size = 0x1000;
    FfsFile Other;
    Other.Type = EFI_FV_FILETYPE_FREEFORM;
    Other.Sections = {FfsRawSection(Bytes(0xD00 - Length, 0x11))};
    Plan.Files = {Other, FfsVolumeTopFile(Top.Data)};
    BuiltVolume Built = VolumeBuild(Plan, 0xFFFFF000);
    uint32_t Start = Top.Lowest - 0xFFFFF000;
    EXPECT_TRUE(std::equal(Top.Data.begin(), Top.Data.end(), Built.Data.begin() + Start)) << Length;
    EXPECT_EQ(Built.FileOffsets[1] % 8, 0u);
    EXPECT_EQ(Built.FileOffsets[1] + FfsSize24(&Built.Data[Built.FileOffsets[1] + 0x14]), 0x1000u);
  }
}

}  // namespace
}  // namespace peihost
