// The inspector says what the core does with each volume and file, by the rules the
// core walks them with: damage of every kind, marked where the core meets it, and
// what the core makes of the files after it. (The fuzz target fuzz_inspect feeds it
// arbitrary bytes.)
#include <gtest/gtest.h>

#include <functional>

#include "PeImage.h"
#include "tests/unit/tools/ToolsTestSupport.h"
#include "tools/image/inspect/Inspect.h"
#include "tools/image/module/Elf.h"
#include "tools/image/module/TeImage.h"
#include "tools/image/module/TopModule.h"
#include "tools/image/volume/Volume.h"

namespace peihost {
namespace {

// Damages small firmware volumes byte by byte and looks for the inspector's words about each kind
// of damage in the text InspectImage returns. SmallVolume builds one valid volume and gives the
// offsets of its parts; a table of cases then changes a fresh copy for each case, so no damage
// carries over to the next. A second test builds volumes that end at 4 GiB and checks what is said
// about the PEI core the reset vector starts. An exclamation mark in the text marks a problem, so
// valid input must give none.
constexpr EFI_GUID PeimA = {0x5EE5EE5E, 1, 2, {3, 4, 5, 6, 7, 8, 9, 10}};
// Differs from PeimA in the last byte alone, so the valid volume also shows that nearly equal
// names are not reported as the same.
constexpr EFI_GUID PeimB = {0x5EE5EE5E, 1, 2, {3, 4, 5, 6, 7, 8, 9, 11}};
// With 0x1000 bytes the volume ends at 0xFFFF1000, short of 4 GiB, which leaves the boot volume's
// rules to the second test.
constexpr uint32_t VolumeBase = 0xFFFF0000;

// The depex must come before the image: SmallVolume's offsets count on that order.
FfsFile TinyPeim(const EFI_GUID &Name, bool WithDepex) {
  FfsFile File;
  File.Name = Name;
  if (WithDepex) File.Sections.push_back(FfsDepexSection("TRUE"));
  File.Sections.push_back(TeXipImage(ElfLoad(FixturePath("tools_fixture_tiny.elf"))).Section());
  return File;
}

// A 0x1000-byte volume at VolumeBase, below the top of 4 GiB: PEIM A (a depex, then
// the tiny module's TE image), then PEIM B (the TE image alone).
struct SmallVolume {
  // Stays unchanged after construction; the cases work on copies of its Data.
  BuiltVolume Built;
  SmallVolume() {
    Volume Plan;
    Plan.Size = 0x1000;
    Plan.Files = {TinyPeim(PeimA, true), TinyPeim(PeimB, false)};
    Built = VolumeBuild(Plan, VolumeBase);
  }
  uint32_t A() const { return Built.FileOffsets[0]; }
  uint32_t B() const { return Built.FileOffsets[1]; }
  uint32_t DepexAt() const { return A() + 24; }      // section header
  uint32_t TeSectionAt() const { return A() + 32; }  // "TRUE END" is 6 bytes, padded to 8
  uint32_t TeAt() const { return TeSectionAt() + 4; }
  // Points into V, not into Built, and holds only until V is resized.
  EFI_FFS_FILE_HEADER *File(Bytes &V, uint32_t Offset) const {
    return reinterpret_cast<EFI_FFS_FILE_HEADER *>(&V[Offset]);
  }
};

// Ten characters and the terminator fit the buffer. Always eight digits, upper case, as the
// inspector prints addresses.
std::string Hex8(uint32_t Value) {
  char Text[16];
  std::snprintf(Text, sizeof Text, "0x%08X", Value);
  return Text;
}

TEST(HostInspect, MarksWhatTheCoreDoesWithDamage) {
  const SmallVolume S;
  const std::string AtA = Hex8(VolumeBase + S.A());
  struct Case {
    const char *What;
    std::function<void(Bytes &)> Break;
    // Each of these must occur somewhere in the text; other marks may stand beside them.
    std::vector<std::string> Reports;
    bool Longer = false;  // the input runs 8 bytes past the volume's 0x1000
  };
  // Writes a 24-bit little-endian size: 0x1000 becomes 00 10 00. The byte after it stays as it
  // was, which is the type in a section header and the state in a file header.
  auto Size24 = [](uint8_t *At, uint32_t Size) {
    At[0] = (uint8_t)Size;
    At[1] = (uint8_t)(Size >> 8);
    At[2] = (uint8_t)(Size >> 16);
  };
  // In the volume header, 0x20 is the length, 0x2C the attributes and 0x30 the header length. A
  // file's state byte is at 0x17 and is stored inverted, because erased flash is all ones: 0xF8 is
  // a finished file (bits 0x07), 0xFE has only the header-construction bit, 0xE8 adds the deleted
  // bit 0x10 and 0xD8 the header-invalid bit 0x20. The state is outside the header checksum, so
  // those cases need no new one.
  const Case Cases[] = {
      {"valid", [](Bytes &) {}, {"module tools_fixture_tiny.elf", "depex: TRUE END"}},
      // Volumes the core refuses: every file is marked as never searched.
      {"erased length",
       [](Bytes &V) { BytesPut64(&V[0x20], ~0ull); },
       {"! the core refuses this volume: its length is erased (all one bits)",
        "! length 0xFFFFFFFFFFFFFFFF is not a volume's"}},
      {"header length off the boundaries",
       [](Bytes &V) { BytesPut16(&V[0x30], 0x4C); },
       {"! the core refuses this volume: its header length is not a multiple of 8",
        "files not listed"}},
      {"past 4 GiB",
       [](Bytes &V) { BytesPut64(&V[0x20], 0x1008); },
       {"! the core refuses this volume: it reaches past 4 GiB",
        "! never searched: the core refuses the volume"},
       true},
      {"length past input",
       [](Bytes &V) { BytesPut64(&V[0x20], 0x2000); },
       {"! length reaches past the end of the input"}},
      {"header length past the volume",
       [](Bytes &V) { BytesPut16(&V[0x30], 0x2000); },
       {"! header length 0x2000 does not fit"}},
      {"volume checksum", [](Bytes &V) { V[0x2C] ^= 1; }, {"! header checksum fails\n"}},
      // Files that end the core's search, and B after them.
      {"file checksum",
       [&](Bytes &V) { V[S.A() + 2] ^= 1; },
       {"! header checksum fails: the core's file search ends here, no file after it is searched",
        "! never searched: the core's file search ends at " + AtA}},
      {"file size 0",
       [&](Bytes &V) {
         Size24(&V[S.A() + 0x14], 0);
         // The checksum covers the size field. Without a new one the search would already end at
         // the failed checksum, and the size would not be what is reported.
         FfsHeaderChecksumSet(S.File(V, S.A()));
       },
       {"! size below the 24-byte header: the core's file search ends here",
        "the listing stops: its size gives no place for a next file"}},
      {"file past volume",
       [&](Bytes &V) {
         // The file starts after the volume header, so a size equal to the whole volume's must run
         // past its end.
         Size24(&V[S.A() + 0x14], 0x1000);
         FfsHeaderChecksumSet(S.File(V, S.A()));
       },
       {"! reaches past the end of the volume: the core's file search ends here"}},
      {"under construction",
       [&](Bytes &V) { V[S.A() + 0x17] = 0xFE; },
       {"! header not finished (state header-construction or header-valid): the core's file search "
        "ends here",
        "! never searched: the core's file search ends at " + AtA}},
      {"reserved state",
       [&](Bytes &V) { V[S.A() + 0x17] = 0xB8; },
       {"! reserved state bit 0x40 or 0x80: the core's file search ends here"}},
      {"erased header before data",
       [&](Bytes &V) { std::fill_n(&V[S.A()], 24, 0xFF); },
       {"! erased space (no state bit): the core's file search ends here"}},
      // Files the core steps over.
      {"deleted",
       [&](Bytes &V) { V[S.A() + 0x17] = 0xE8; },
       {"deleted: the core steps over it", "module tools_fixture_tiny.elf"}},
      {"header invalid",
       [&](Bytes &V) { V[S.A() + 0x17] = 0xD8; },
       {"header invalid: the core steps over these 24 bytes alone"}},
      {"B in the last 24 bytes",
       [&](Bytes &V) { BytesPut64(&V[0x20], S.B() + 24); },
       {"! lies in the volume's last 24 bytes: the core's file search never looks at it"}},
      {"same names",
       [&](Bytes &V) {
         // The name is part of the checksummed header too, hence the new checksum on the next
         // line.
         S.File(V, S.B())->Name = PeimA;
         FfsHeaderChecksumSet(S.File(V, S.B()));
       },
       {"! same name as the file at " + AtA}},
      // Damaged sections and dependency expressions: the PEIM never runs.
      {"depex section size 0",
       [&](Bytes &V) { Size24(&V[S.DepexAt()], 0); },
       {"! size 0 (the core reports the assertion \"SectionLength != 0\"): the core takes the file "
        "for damaged",
        "! the core never runs this PEIM: looking for its dependency section it meets the damaged "
        "section"}},
      {"depex section size 2",
       [&](Bytes &V) { Size24(&V[S.DepexAt()], 2); },
       {"! size below the 4-byte section header: the core takes the file for damaged"}},
      {"TE section past its file",
       [&](Bytes &V) { V[S.TeSectionAt() + 2] = 0x01; },
       {"! reaches past the end of its file: the core takes the file for damaged",
        "! the core never runs this PEIM: looking for its image it meets the damaged section"}},
      {"invalid depex",
       [&](Bytes &V) { V[S.DepexAt() + 5] = 0x09; },
       {"depex: TRUE <invalid opcode 0x09 at offset 1>",
        "! the core never runs this PEIM: its dependency expression is invalid"}},
      // Images.
      {"TE cut short",
       [&](Bytes &V) { Size24(&V[S.TeSectionAt()], 14); },
       {"! TE header cut short"}},
      {"TE entry below the image",
       [&](Bytes &V) { BytesPut32(&V[S.TeAt() + 8], BytesGet16(&V[S.TeAt() + 6]) - 8); },
       {"! entry lies below the image, which starts after the TE header"}},
      {"TE entry past the image",
       [&](Bytes &V) { BytesPut32(&V[S.TeAt() + 8], 0x10000); },
       {"! entry lies past the end of the image's section"}},
      {"debug directory outside",
       [&](Bytes &V) { BytesPut32(&V[S.TeAt() + 32], 0x7FFFFFF0); },
       {"! debug directory lies outside the image's section"}},
      {"TE moved",
       [&](Bytes &V) { BytesPut32(&V[S.TeAt() + 16], 0x10000); },
       {"built for another place"}},
  };
  for (const Case &C : Cases) {
    Bytes V = S.Built.Data;
    // Must come before Break, which may take pointers into V. The extra bytes keep a volume length
    // of 0x1008 inside the input, so that the 4 GiB limit is what it breaks.
    if (C.Longer) V.resize(V.size() + 8, 0xFF);
    C.Break(V);
    // 0xFFFFF000 + 0x1008 is 0x100000008, 8 bytes past 4 GiB.
    const uint64_t Base = C.Longer ? 0xFFFFF000 : VolumeBase;
    std::string Info = InspectImage(V.data(), V.size(), GuidNames(), Base);
    for (const std::string &Report : C.Reports) {
      EXPECT_NE(Info.find(Report), std::string::npos) << C.What << ": " << Report << "\n" << Info;
    }
    // Only the undamaged case has to be free of marks; the damaged ones may carry more than they
    // list.
    if (C.Reports.size() == 2 && std::string(C.What) == "valid") {
      EXPECT_EQ(Info.find('!'), std::string::npos) << Info;
    }
  }
  // 64 erased bytes hold no volume header. The temporary vector lives until the whole expression
  // is done, so its data outlasts the call.
  EXPECT_NE(
      InspectImage(std::vector<uint8_t>(64, 0xFF).data(), 64).find("! no firmware volume found"),
      std::string::npos);
}

// The reset vector starts the first PEI core the core's file walk reaches in the
// volume that ends at 4 GiB; the inspector says where, or why there is none.
TEST(HostInspect, BootVolumeAndItsCore) {
  ElfModule Tiny = ElfLoad(FixturePath("tools_fixture_tiny.elf"));
  // Puts the tiny module alone into a volume that ends exactly at 4 GiB: 0xFFFFF000 + 0x1000. Only
  // the file type changes between calls, which decides whether there is a core to start.
  auto Boot = [&](uint8_t CoreType) {
    Volume Plan;
    Plan.Size = 0x1000;
    FfsFile Core = TinyPeim(PeimA, false);
    Core.Type = CoreType;
    Plan.Files = {Core};
    return VolumeBuild(Plan, 0xFFFFF000);
  };
  BuiltVolume WithCore = Boot(EFI_FV_FILETYPE_PEI_CORE);
  EFI_TE_IMAGE_HEADER Te;
  const uint32_t TeAt = SectionDataOffset(WithCore.Data, WithCore.FileOffsets[0], EFI_SECTION_TE);
  // A copy, so the original StrippedSize is still at hand when the image is patched further down.
  std::memcpy(&Te, &WithCore.Data[TeAt], sizeof Te);
  // No base is given here; the address expected below holds when the input's last byte lies just
  // under 4 GiB.
  std::string Info = InspectImage(WithCore.Data.data(), WithCore.Data.size());
  EXPECT_NE(Info.find("boot volume: the reset vector starts the PEI core at " +
                      Hex8(0xFFFFF000 + TeAt + Te.AddressOfEntryPoint + 40 - Te.StrippedSize)),
            std::string::npos)
      << Info;
  EXPECT_EQ(Info.find('!'), std::string::npos) << Info;

  // The same contents as a PEIM: the walk passes the file and runs out without finding a core.
  BuiltVolume NoCore = Boot(EFI_FV_FILETYPE_PEIM);
  EXPECT_NE(InspectImage(NoCore.Data.data(), NoCore.Data.size())
                .find("! boot volume without a PEI core the reset vector can start: the file "
                      "search ends before a PEI core file"),
            std::string::npos);
  // Offset 8 is AddressOfEntryPoint. The entry becomes TeAt + (StrippedSize - 8) + 40 -
  // StrippedSize = TeAt + 32, inside the 40-byte TE header and so below the image.
  BytesPut32(&WithCore.Data[TeAt + 8], Te.StrippedSize - 8);
  EXPECT_NE(InspectImage(WithCore.Data.data(), WithCore.Data.size())
                .find("! boot volume without a PEI core the reset vector can start: the PEI "
                      "core's entry lies outside its image"),
            std::string::npos);

  // An image that ends at 4 GiB with its only volume below.
  Bytes Image = NoCore.Data;
  // The input now covers 0xFFFFE000 to 4 GiB, so the volume at its start ends at 0xFFFFF000, with
  // erased bytes above it.
  Image.resize(0x2000, 0xFF);
  EXPECT_NE(InspectImage(Image.data(), Image.size())
                .find("! no volume ends at 4 GiB: the image has no boot volume"),
            std::string::npos);
}

}  // namespace
}  // namespace peihost
