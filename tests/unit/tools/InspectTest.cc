// The inspector reads outside bytes: it must say what is malformed and never read
// past its input, whatever the bytes (AddressSanitizer watches the loop below).
#include <gtest/gtest.h>

#include <random>

#include "ToolsTestSupport.h"
#include "tools/lib/Depex.h"
#include "tools/lib/Elf.h"
#include "tools/lib/FileIo.h"
#include "tools/lib/FlashImage.h"
#include "tools/lib/Inspect.h"
#include "tools/lib/TeImage.h"
#include "tools/lib/ToolError.h"

namespace peihost {
namespace {

// Feeds malformed input to InspectImage, ElfRead, TeXipImage and DepexDecode. SmallVolume builds a
// sound volume whose field offsets are known; the first test damages a fresh copy for each case
// and looks for the matching text in the report. The second test expects no particular wording: it
// draws mutated flash images, ELF files and depex bytes from one seeded generator and requires an
// answer, or a ToolError from the ELF side.
constexpr EFI_GUID Peim = {0x5EE5EE5E, 1, 2, {3, 4, 5, 6, 7, 8, 9, 10}};

// A 0x1000-byte volume ending at 4 GiB: one PEIM (depex, then the tiny module's TE).
Bytes SmallVolume() {
  Volume Plan;
  Plan.Size = 0x1000;
  FfsFile File;
  File.Name = Peim;
  // The offsets below depend on this order: the depex section comes first and the TE section
  // follows it.
  File.Sections = {FfsDepexSection("TRUE"),
                   TeXipImage(ElfLoad(FixturePath("tools_fixture_tiny.elf"))).Section()};
  Plan.Files = {File};
  return VolumeBuild(Plan, 0xFFFFF000).Data;
}

// The first file starts right behind the volume header, so this holds only while VolumeBuild
// writes a 0x48-byte header. The next two follow from it: 0x48 + 24 = 0x60 and 0x60 + 8 = 0x68.
constexpr uint32_t FileAt = 0x48;
constexpr uint32_t DepexAt = FileAt + 24;      // section header
constexpr uint32_t TeSectionAt = DepexAt + 8;  // "TRUE END" is 6 bytes, padded to 8

TEST(HostInspect, ReportsWhatIsMalformed) {
  struct Case {
    const char *What;
    std::function<void(Bytes &)> Break;
    const char *Report;
  };
  const Case Cases[] = {
      {"valid", [](Bytes &) {}, "module tools_fixture_tiny.elf"},
      {"erased length", [](Bytes &V) { BytesPut64(&V[0x20], ~0ull); },
       "! length 0xFFFFFFFFFFFFFFFF is not a volume's"},
      {"length past input", [](Bytes &V) { BytesPut64(&V[0x20], 0x2000); },
       "! length reaches past the end of the input"},
      {"header length", [](Bytes &V) { BytesPut16(&V[0x30], 0x2000); },
       "! header length 0x2000 does not fit"},
      {"volume checksum", [](Bytes &V) { V[0x2C] ^= 1; }, "! header checksum fails"},
      {"file checksum", [](Bytes &V) { V[FileAt + 2] ^= 1; },
       "! header checksum fails: the core's search ends here"},
      {"file size 0", [](Bytes &V) { V[FileAt + 0x14] = V[FileAt + 0x15] = V[FileAt + 0x16] = 0; },
       "! size below the 24-byte header"},
      {"file past volume", [](Bytes &V) { V[FileAt + 0x16] = 0x10; },
       "! reaches past the end of the volume"},
      {"under construction", [](Bytes &V) { V[FileAt + 0x17] = 0xFE; },
       "! not a complete file: the core's search ends here"},
      {"section size 0", [](Bytes &V) { V[DepexAt] = 0; },
       "! size below the 4-byte section header"},
      {"section past file", [](Bytes &V) { V[DepexAt + 2] = 0x01; },
       "! reaches past the end of its file"},
      {"invalid depex", [](Bytes &V) { V[DepexAt + 5] = 0x09; },
       "depex: TRUE <invalid opcode 0x09 at offset 1>"},
      {"TE cut short",
       [](Bytes &V) {
         // A section of 14 bytes leaves 10 after its 4-byte header, too few for the 40-byte TE
         // header.
         V[TeSectionAt] = 14;
         V[TeSectionAt + 1] = V[TeSectionAt + 2] = 0;
       },
       "! TE header cut short"},
      {"debug directory outside",
       [](Bytes &V) { BytesPut32(&V[TeSectionAt + 4 + 32], 0x7FFFFFF0); },
       "! debug directory lies outside the image's section"},
      {"TE moved", [](Bytes &V) { BytesPut32(&V[TeSectionAt + 4 + 16], 0x10000); },
       "built for another place"},
  };
  for (const Case &C : Cases) {
    Bytes V = SmallVolume();
    C.Break(V);
    std::string Info = InspectImage(V.data(), V.size());
    // The edits do not repair checksums, so a report may hold further complaints; only the
    // expected one is searched for.
    EXPECT_NE(Info.find(C.Report), std::string::npos) << C.What << "\n" << Info;
  }
  EXPECT_NE(
      InspectImage(std::vector<uint8_t>(64, 0xFF).data(), 64).find("! no firmware volume found"),
      std::string::npos);
}

// Random bytes written over a real image, truncations and random depex: the
// inspector and the decoders only ever answer, and the ELF reader only refuses.
TEST(HostInspect, SurvivesCorruptInput) {
  Bytes Image = FlashImageBuild(LayoutParse(R"(image size 0x10000
volume boot base 0xFFFF0000 size 0x10000
  file Tiny type peim guid 71717171-0000-0000-0000-000000000002 module tools_fixture_tiny.elf depex gPeiResetPpiGuid OR TRUE
  top module tools_fixture_top.elf
)",
                                            "fuzz.layout"),
                                TOOLS_FIXTURE_DIR, 0);
  // Only the populated start of the volume and its top are worth mutating.
  const size_t Hot = 0x800;
  // The fixed seed repeats the same sequence on every run, so a failing round can be reproduced.
  std::mt19937 Random(20240611);
  for (int Round = 0; Round < 3000; Round++) {
    Bytes Mutated = Image;
    int Writes = 1 + Random() % 8;
    for (int I = 0; I < Writes; I++) {
      // Half the writes hit the first 0x800 bytes, the others the last 0x1100; in an image of
      // 0x10000 bytes those are 0xEF00 to 0xFFFF.
      size_t At = Random() % 2 ? Random() % Hot : Mutated.size() - 1 - Random() % 0x1100;
      Mutated[At] = (uint8_t)Random();
    }
    // Every fifth round keeps only a prefix, from 1 byte up to the whole image, so the input is
    // never empty.
    size_t Keep = Round % 5 == 0 ? Random() % Mutated.size() + 1 : Mutated.size();
    // The copy gets its own allocation of the kept length, which lets AddressSanitizer notice a
    // read past the cut.
    Bytes Cut(Mutated.begin(), Mutated.begin() + Keep);
    std::string Info = InspectImage(Cut.data(), Cut.size());
    ASSERT_FALSE(Info.empty());
  }
  Bytes Elf = FileRead(FixturePath("tools_fixture_tiny.elf"));
  for (int Round = 0; Round < 2000; Round++) {
    Bytes Mutated = Elf;
    for (int I = 0; I < 4; I++) Mutated[Random() % 0x200] = (uint8_t)Random();
    // About one round in three is cut to between 0 and size - 1 bytes, so an empty file occurs as
    // a possible input too.
    Mutated.resize(Random() % 3 ? Mutated.size() : Random() % Mutated.size());
    // ToolError is the only accepted refusal; an exception of another type leaves the loop and
    // fails the test.
    try {
      ElfModule Module = ElfRead(Mutated, "mutated.elf");
      TeXipImage Image(Module);
    } catch (const ToolError &) {
    }
  }
  for (int Round = 0; Round < 2000; Round++) {
    Bytes Code(Random() % 40);
    // Values 0 to 11 keep the bytes near the real opcodes, so decoding often gets beyond the first
    // byte.
    for (uint8_t &B : Code) B = (uint8_t)(Random() % 12);
    DepexWords Words = DepexDecode(Code);
    ASSERT_LE(Words.StopOffset, Code.size());
  }
}

}  // namespace
}  // namespace peihost
