// The machine's flash as the bridge finds and reads it, on the in-process fake
// agent whose memory is the real image: the volumes and modules found from their
// headers alone, and an image file trusted only once the flash shows its bytes
// where another image would differ.
#include <gtest/gtest.h>

#include "tests/helpers/FakeAgent.h"
#include "tools/base/FileIo.h"
#include "tools/base/HexText.h"
#include "tools/gdb/GdbModules.h"

namespace peihost {
namespace {

constexpr uint64_t FOUR_GIB = 0x100000000ull;
constexpr uint32_t MARKER = 0xFFFFFF80;  // the debug-unlock marker

// The fake agent with Image at the top of 4 GiB, as QEMU maps it; zeros below.
struct FlashOnAgent {
  explicit FlashOnAgent(Bytes Flash) : Image(std::move(Flash)) {
    Base = (uint32_t)(FOUR_GIB - Image.size());
    Agent.With([this](FakeMachine &M) {
      M.Backing = [this](uint32_t Address) { return Address >= Base ? Image[Address - Base] : 0; };
    });
    Client.WaitPrompt(Milliseconds(1000), Milliseconds(1000));
  }
  size_t Payload() {
    size_t Total = 0;
    for (const auto &[Address, Count] : Agent.Reads()) Total += Count;
    return Total;
  }

  Bytes Image;
  uint32_t Base = 0;
  FakeAgent Agent{FakeAgentLine::IN_PROCESS};
  RemoteClient Client{Agent.Line(), {}};
};

// The modules as the image file has them.
std::vector<FlashModule> ModulesOf(const Bytes &Image) {
  const uint32_t Base = (uint32_t)(FOUR_GIB - Image.size());
  std::vector<FlashModule> Modules;
  FlashRead Read = [&](uint32_t Address, uint32_t Count) {
    return Bytes(Image.begin() + (Address - Base), Image.begin() + (Address - Base + Count));
  };
  for (const FlashVolumeFound &Volume : FlashVolumesFind(Read, Base))
    for (const FlashModule &Module :
         FlashModulesInVolume(Read(Volume.Address, Volume.Length), Volume.Address))
      Modules.push_back(Module);
  return Modules;
}

// Every module with its ELF file, found from the headers: well under a hundredth
// of the two 256 KiB volumes crosses the line, no read longer than a header and
// what follows it.
TEST(GdbFlash, FindsEveryModuleFromTheHeadersAlone) {
  FlashOnAgent Machine(FileRead(Q35_IMAGE_PATH));
  std::vector<std::string> Notes;
  const GdbBridgeSettings Settings =
      GdbModulesFind(std::make_shared<GdbFlash>(Machine.Client), MODULES_DIR,
                     [&](const std::string &Note) { Notes.push_back(Note); });
  ASSERT_EQ(Settings.Flash.size(), 2u);
  EXPECT_EQ(Settings.Flash[0].Address, 0xFFF80000u);
  EXPECT_EQ(Settings.Flash[1].Address, 0xFFFC0000u);
  std::vector<uint32_t> Expected, Found;
  for (const FlashModule &Module : ModulesOf(Machine.Image)) Expected.push_back(Module.ImageBase);
  for (const GdbLibrary &Library : Settings.Libraries) Found.push_back(Library.Base);
  std::sort(Expected.begin(), Expected.end());
  std::sort(Found.begin(), Found.end());
  EXPECT_EQ(Found, Expected);
  EXPECT_NE(Settings.Libraries.front().Path.find("PeiCore.elf"), std::string::npos);
  EXPECT_LT(Machine.Payload(), 0x80000u / 100);
  for (const auto &[Address, Count] : Machine.Agent.Reads())
    EXPECT_LE(Count, 256u) << HexText(Address);
}

// The volumes are searched from 4 GiB down, below the lowest one found as far as
// the largest one and at least 512 KiB: the second 256 KiB volume is found below a
// gap of 256 KiB, not below one 64 KiB wider.
TEST(GdbFlash, VolumesAreSearchedFromTheTopDown) {
  const Bytes Image = FileRead(Q35_IMAGE_PATH);
  const size_t Half = Image.size() / 2;  // the second volume, then the boot volume
  for (const auto &[Gap, Found] :
       std::vector<std::pair<size_t, size_t>>{{0, 2}, {Half, 2}, {Half + 0x10000, 1}}) {
    Bytes Spread(Image.begin(), Image.begin() + (long)Half);
    Spread.insert(Spread.end(), Gap, 0xFF);
    Spread.insert(Spread.end(), Image.begin() + (long)Half, Image.end());
    FlashOnAgent Machine(Spread);
    GdbFlash Flash(Machine.Client);
    Flash.FindVolumes();
    EXPECT_EQ(Flash.Volumes().size(), Found) << "a gap of " << HexText(Gap);
    EXPECT_EQ(Flash.Volumes().back().Address, 0xFFFC0000u);
  }
}

// An image file is the flash's only once the machine shows the same bytes in every
// volume header, every TE header and the last 128 bytes; then the flash costs the
// line nothing more.
TEST(GdbFlash, AnImageFileIsTrustedOnlyWhereTheFlashShowsItsBytes) {
  const Bytes Image = FileRead(Q35_IMAGE_PATH);
  const uint32_t Base = (uint32_t)(FOUR_GIB - Image.size());
  const FlashModule Core = ModulesOf(Image).back();
  struct Case {
    const char *What;
    uint32_t Address;
  };
  for (const Case &C : std::vector<Case>{{"a volume header", 0xFFFC0020},
                                         {"a TE header", Core.TeAddress + 8},
                                         {"the unlock marker", MARKER + 3},
                                         {"the reset vector", 0xFFFFFFF1}}) {
    Bytes Other = Image;
    Other[C.Address - Base] ^= 0x40;
    FlashOnAgent Machine(Other);
    GdbFlash Flash(Machine.Client);
    const std::optional<std::string> Differs = Flash.Compare(Image);
    ASSERT_TRUE(Differs) << C.What;
    EXPECT_NE(Differs->find(HexText(C.Address, 8)), std::string::npos) << *Differs;
  }
  FlashOnAgent Machine(Image);
  GdbFlash Flash(Machine.Client);
  EXPECT_FALSE(Flash.Compare(Image));
  const size_t Compared = Machine.Payload();
  EXPECT_LT(Compared, 1024u);
  Flash.Use(Image);
  Flash.FindVolumes();
  EXPECT_EQ(Flash.Read(0xFFFC1000, 64),
            Bytes(Image.begin() + (0xFFFC1000 - Base), Image.begin() + (0xFFFC1040 - Base)));
  EXPECT_EQ(Flash.Volumes().size(), 2u);
  EXPECT_EQ(Machine.Payload(), Compared);
  // A file that is no flash image is not trusted either.
  EXPECT_THROW(Flash.Compare(Bytes(0x1000, 0xFF)), ToolError);
}

}  // namespace
}  // namespace peihost
