// The flash image from a layout: volumes where the layout puts them, the reset
// vector and the unlock marker at the top, images that run where they land; and
// what fv info says about it.
#include <gtest/gtest.h>

#include <fstream>

#include "PeImage.h"
#include "tests/unit/tools/ToolsTestSupport.h"
#include "tools/base/FileIo.h"
#include "tools/base/ToolError.h"
#include "tools/image/flash/FlashImage.h"
#include "tools/image/inspect/Inspect.h"
#include "tools/image/module/Elf.h"

namespace peihost {
namespace {

// Builds flash images from layout text and fixture ELF modules, then checks them three ways: bytes
// read at their flash addresses, the report InspectImage prints, and the error a bad layout gives.
// The first two tests share the TwoVolumes layout and turn addresses into offsets by subtracting
// ImageBase. The marker's bytes all differ, so a wrong byte order would show.
constexpr uint64_t Unlock = 0x0123456789ABCDEFull;
// 4 GiB less the 0x20000 bytes of TwoVolumes; it has to change along with that layout's image
// size.
constexpr uint64_t ImageBase = 0xFFFE0000;

// Tiny is the first file of the boot volume, and the tests rely on it: it starts right after the
// 0x48-byte volume header, at 0xFFFF0048. An entry placed before it would move it.
const std::string TwoVolumes = R"(image size 0x20000
volume second base 0xFFFE0000 size 0x10000 erase-polarity 0
  file Blob type freeform guid 0B0B0B0B-0000-0000-0000-000000000001 module tools_fixture_top.elf align 0x100
volume boot base 0xFFFF0000 size 0x10000
  file Tiny type peim guid 71717171-0000-0000-0000-000000000002 module tools_fixture_tiny.elf depex gEfiPeiMemoryDiscoveredPpiGuid AND NOT gPeiResetPpiGuid
  file Core type pei-core guid C0C0C0C0-0000-0000-0000-000000000003 module tools_fixture_tiny.elf
  top module tools_fixture_top.elf
)";

// The name test.layout is what the error messages start with, and module names are looked up in
// the fixture directory.
Bytes Build(const std::string &Text) {
  return FlashImageBuild(LayoutParse(Text, "test.layout"), TOOLS_FIXTURE_DIR, Unlock);
}

TEST(HostFlashImage, TopMarkerAndImagesInPlace) {
  Bytes Image = Build(TwoVolumes);
  ASSERT_EQ(Image.size(), 0x20000u);
  // Good only for addresses from ImageBase up: 0xFFFFFF80 gives offset 0x1FF80.
  auto At = [&](uint64_t Address) { return (size_t)(Address - ImageBase); };
  // The marker, little-endian, and the top module's reset vector bytes.
  EXPECT_EQ(BytesGet64(&Image[At(0xFFFFFF80)]), Unlock);
  EXPECT_EQ(Image[At(0xFFFFFF80)], 0xEF);
  ElfModule TopModule = ElfLoad(FixturePath("tools_fixture_top.elf"));
  const ElfSection *Top = TopModule.Section(".text");
  // Covers the last 16 bytes below 4 GiB and ends when the 32-bit address wraps to 0.
  for (uint32_t Address = 0xFFFFFFF0; Address != 0; Address++)
    ASSERT_EQ(Image[At(Address)], Top->Data[Address - Top->Address]);
  // Both volumes at their bases; the second with erase polarity 0 fills with 0x00.
  EXPECT_EQ(BytesGet32(&Image[At(0xFFFE0000) + 0x28]), EFI_FVH_SIGNATURE);
  // The signature follows 16 reserved bytes, a 16-byte GUID and an 8-byte length, hence offset
  // 0x28.
  EXPECT_EQ(BytesGet32(&Image[At(0xFFFF0000) + 0x28]), EFI_FVH_SIGNATURE);
  EXPECT_EQ(Image[At(0xFFFEFFFF)], 0x00);

  // The PEIM's TE runs where it lies: its entry is the module's, rebased.
  uint32_t TinyFile = At(0xFFFF0048);
  uint32_t Te = SectionDataOffset(Image, TinyFile, EFI_SECTION_TE);
  ASSERT_NE(Te, 0u);
  // A file header takes 24 bytes, and a section's type follows its three size bytes.
  EXPECT_EQ(Image[TinyFile + 24 + 3], EFI_SECTION_PEI_DEPEX);  // depex first
  EFI_TE_IMAGE_HEADER H;
  std::memcpy(&H, &Image[Te], sizeof H);
  uint32_t TeAddress = (uint32_t)(ImageBase + Te);
  // A TE image has lost StrippedSize bytes at the front and gained a 40-byte header, so its
  // addresses count from a base that is not where the TE starts. With 0x200 bytes stripped, a TE
  // at 0xFFFF0100 would have the base 0xFFFEFF28.
  EXPECT_EQ(H.ImageBase, TeAddress + 40 - H.StrippedSize);
  EXPECT_EQ(TeAddress + H.AddressOfEntryPoint + 40 - H.StrippedSize,
            H.ImageBase + ElfLoad(FixturePath("tools_fixture_tiny.elf")).Entry);
}

TEST(HostFlashImage, InfoShowsVolumesFilesSectionsAndImages) {
  Bytes Image = Build(TwoVolumes);
  GuidNames Names;
  // The layout's file names are not in the GUIDs, so the report can show Blob or Tiny only if they
  // are added here.
  for (const LayoutVolume &V : LayoutParse(TwoVolumes, "test.layout").Volumes)
    for (const LayoutEntry &E : V.Entries)
      if (!E.Top) Names.Add(E.Name, E.Guid);
  std::string Info = InspectImage(Image.data(), Image.size(), Names);
  // With erase polarity 1 the file state is stored inverted: data-valid is 0x07 and reads as 0xF8.
  // The two attribute values differ by 0x800, the polarity bit.
  for (const char *Expected : {
           "image: 0x20000 bytes at 0xFFFE0000 to 4 GiB",
           "volume at 0xFFFE0000\n  length 0x10000, attributes 0x000006FF (erase polarity 0), "
           "header length 0x48",
           "volume at 0xFFFF0000\n  length 0x10000, attributes 0x00000EFF (erase polarity 1)",
           "  file 0B0B0B0B-0000-0000-0000-000000000001 Blob\n",
           "  file 71717171-0000-0000-0000-000000000002 Tiny\n    at 0xFFFF0048, type 0x06 peim, "
           "state data-valid (stored 0xF8)",
           "depex: PUSH gEfiPeiMemoryDiscoveredPpiGuid PUSH gPeiResetPpiGuid NOT AND END\n",
           "type 0x04 pei-core",
           "module tools_fixture_tiny.elf\n",
           "type 0xF0 pad",
           "  file 1BA0062E-C779-4582-8566-336AE8F78F09 gEfiFfsVolumeTopFileGuid\n",
           "debug-unlock marker at 0xFFFFFF80: 0x0123456789ABCDEF\n",
       })
    EXPECT_NE(Info.find(Expected), std::string::npos) << Expected << "\n---\n" << Info;
  // No exclamation mark may appear anywhere in the report on a good image, so neither its fixed
  // wording nor a name in TwoVolumes can contain one.
  EXPECT_EQ(Info.find("!"), std::string::npos) << Info;
  // The entry it prints is the one the core computes.
  EFI_TE_IMAGE_HEADER H;
  uint32_t Te = SectionDataOffset(Image, 0x10048, EFI_SECTION_TE);
  std::memcpy(&H, &Image[Te], sizeof H);
  char Entry[64];
  // The sum is 64 bits wide because of ImageBase, and %08X takes an unsigned int, hence the cast.
  std::snprintf(Entry, sizeof Entry, "entry 0x%08X",
                (unsigned)(ImageBase + Te + H.AddressOfEntryPoint + 40 - H.StrippedSize));
  EXPECT_NE(Info.find(Entry), std::string::npos) << Entry;
}

TEST(HostFlashImage, ErrorsNameTheLayoutLine) {
  const std::string Head = "image size 0x10000\nvolume boot base 0xFFFF0000 size 0x10000\n";
  const std::string Top = "  top module tools_fixture_top.elf\n";
  const std::pair<std::string, std::string> Cases[] = {
      {Head + "  file A type peim guid 0A000000-0000-0000-0000-000000000000 module nothing.elf\n" +
           Top,
       "test.layout:3: " TOOLS_FIXTURE_DIR "/nothing.elf: cannot be read"},
      {Head +
           "  file A type peim guid 0A000000-0000-0000-0000-000000000000 module "
           "tools_fixture_data.elf\n" +
           Top,
       "test.layout:3: tools_fixture_data.elf: refused"},
      {Head + "  top module tools_fixture_tiny.elf\n", "test.layout:3: tools_fixture_tiny.elf: "},
      {Head +
           "  file A type raw guid 0A000000-0000-0000-0000-000000000000 module "
           "tools_fixture_tiny.elf depex TRUE\n" +
           Top,
       "test.layout:3: a raw file has no sections"},
      {"image size 0x10000\nvolume boot base 0xFFFFF000 size 0x1000\n"
       "  file A type freeform guid 0A000000-0000-0000-0000-000000000000 module "
       "tools_fixture_top.elf\n" +
           Top,
       "test.layout:2: volume boot: "},
  };
  for (const auto &[Text, Message] : Cases) {
    try {
      Build(Text);
      ADD_FAILURE() << "built:\n" << Text;
    } catch (const ToolError &Error) {
      // Searching backwards from position 0 can match only at the start, so Message has to be a
      // prefix; what follows it is free to change.
      EXPECT_EQ(std::string(Error.what()).rfind(Message, 0), 0u) << Error.what();
    }
  }
}

}  // namespace
}  // namespace peihost
