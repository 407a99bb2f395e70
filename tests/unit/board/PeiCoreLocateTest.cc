// The reset vector's search for the PEI core's entry, on volumes in host memory.
#include <gtest/gtest.h>

#include <functional>

#include "PeImage.h"
#include "boards/q35/ResetVector/PeiCoreLocate.h"
#include "tools/image/volume/HostImage.h"
#include "tools/image/volume/HostVolume.h"

namespace {

constexpr EFI_GUID CoreName = {0x11111111, 0x2222, 0x3333, {1, 2, 3, 4, 5, 6, 7, 8}};
constexpr EFI_GUID PeimName = {0x44444444, 0x5555, 0x6666, {1, 2, 3, 4, 5, 6, 7, 8}};

// A TE image of 64 code bytes after its header; the entry lands EntryOffset
// bytes past the header.
constexpr uint16_t StrippedSize = 0x100;
// Signature can be replaced to build a section that has the TE type but not a TE header's mark.
peihost::FfsSection TeSection(uint32_t EntryOffset,
                              uint16_t Signature = EFI_TE_IMAGE_HEADER_SIGNATURE) {
  EFI_TE_IMAGE_HEADER Header{};
  Header.Signature = Signature;
  Header.Machine = EFI_IMAGE_MACHINE_IA32;
  Header.StrippedSize = StrippedSize;
  // The core's rule: TE header + AddressOfEntryPoint + 40 - StrippedSize.
  Header.AddressOfEntryPoint = StrippedSize + EntryOffset;
  peihost::FfsSection Section;
  Section.Type = EFI_SECTION_TE;
  peihost::BytesAppendRecord(Section.Data, Header);
  // Valid entry offsets are thus 0 to 0x3F, and 0x40 is the first one past the image.
  Section.Data.resize(Section.Data.size() + 64, 0xCC);
  return Section;
}

peihost::FfsFile File(const EFI_GUID &Name, uint8_t Type,
                      std::vector<peihost::FfsSection> Sections) {
  peihost::FfsFile Result;
  Result.Name = Name;
  Result.Type = Type;
  Result.Sections = std::move(Sections);
  return Result;
}

// Holds a raw section and no TE image, so a search that ignored the file type would still get no
// entry from it.
peihost::FfsFile Peim() {
  return File(PeimName, EFI_FV_FILETYPE_PEIM, {peihost::FfsRawSection(peihost::Bytes(20, 0x90))});
}
peihost::FfsFile Core(uint32_t EntryOffset = 0x10) {
  return File(CoreName, EFI_FV_FILETYPE_PEI_CORE, {TeSection(EntryOffset)});
}

// The address the entry must be: the TE header follows the file and section headers.
uint32_t ExpectedEntry(const peihost::HostVolume &Volume, size_t CoreIndex, uint32_t EntryOffset) {
  // File header 24, section header 4, TE header 40: for offset 0x10 the entry is 84 bytes past the
  // file's start. This holds only when the TE section is the file's first.
  return peihost::HostAddress(Volume.File(CoreIndex)) + 24 + 4 + 40 + EntryOffset;
}

TEST(PeiCoreLocate, FindsTheCoreAfterOtherFilesAndComputesItsTeEntry) {
  // File state bits are stored inverted in a volume whose erased bytes are ones, so the search has
  // to read them by the volume's polarity.
  for (bool ErasePolarity : {true, false}) {
    SCOPED_TRACE(ErasePolarity);
    peihost::Volume Layout;
    Layout.ErasePolarity = ErasePolarity;
    Layout.Files = {Peim(), Core(0x10)};
    peihost::HostVolume Volume(Layout);

    uint32_t Entry = 0;
    ASSERT_EQ(PeiCoreLocate(Volume.Header(), &Entry), EFI_SUCCESS);
    EXPECT_EQ(Entry, ExpectedEntry(Volume, 1, 0x10));
  }
}

TEST(PeiCoreLocate, PassesOverADeletedCore) {
  peihost::Volume Layout;
  // The offsets differ, so an entry taken from the deleted first core could not pass for the
  // second one's.
  Layout.Files = {Core(0x20), Core(0x30)};
  Layout.Files[0].State |= EFI_FILE_DELETED;
  peihost::HostVolume Volume(Layout);

  uint32_t Entry = 0;
  ASSERT_EQ(PeiCoreLocate(Volume.Header(), &Entry), EFI_SUCCESS);
  EXPECT_EQ(Entry, ExpectedEntry(Volume, 1, 0x30));
}

// Damage that must end in a refusal, never in a wrong entry or a read outside
// the volume (the sanitizer watches the second).
TEST(PeiCoreLocate, RefusesDamagedVolumes) {
  // The damage functions below capture this by reference, so it must stay in scope as long as
  // Cases is used.
  auto Header = [](peihost::HostVolume &Volume, size_t Index) { return Volume.File(Index); };
  const struct {
    const char *Name;
    std::vector<peihost::FfsFile> Files;
    // Applied to the finished volume; null where the files themselves are the fault. A case that
    // edits a file's size must set the header checksum again, or it would test the checksum
    // instead.
    std::function<void(peihost::HostVolume &)> Damage;
    EFI_STATUS Status;
  } Cases[] = {
      {"no PEI core", {Peim(), Peim()}, nullptr, EFI_NOT_FOUND},
      {"core without a TE section",
       {File(CoreName, EFI_FV_FILETYPE_PEI_CORE, {peihost::FfsRawSection(peihost::Bytes(64, 0))})},
       nullptr,
       EFI_NOT_FOUND},
      {"TE signature wrong",
       {File(CoreName, EFI_FV_FILETYPE_PEI_CORE, {TeSection(0x10, 0x4D5A)})},
       nullptr,
       EFI_NOT_FOUND},
      {"entry past the image", {Core(0x40)}, nullptr, EFI_NOT_FOUND},
      {"entry below the image", {Core(0xFFFFFFFF)}, nullptr, EFI_NOT_FOUND},
      {"volume signature wrong",
       {Core()},
       [](peihost::HostVolume &Volume) { Volume.Header()->Signature = 0; },
       EFI_INVALID_PARAMETER},
      {"header length off the files' boundaries",
       {Core()},
       [](peihost::HostVolume &Volume) { Volume.Header()->HeaderLength += 4; },
       EFI_INVALID_PARAMETER},
      // The core refuses such a volume; the reset vector must not start it from one
      // (a boot volume at its real address: FwVolRulesTest).
      {"volume reaching past 4 GiB",
       {Core()},
       [](peihost::HostVolume &Volume) {
         // Makes the volume end 8 bytes past 4 GiB wherever the host placed it: a base of
         // 0x10000000 gives the length 0xF0000008.
         Volume.Header()->FvLength = 0x100000000ull - peihost::HostAddress(Volume.Header()) + 8;
       },
       EFI_INVALID_PARAMETER},
      {"header length past the volume",
       {Core()},
       [](peihost::HostVolume &Volume) { Volume.Header()->HeaderLength = 0xFFF8; },
       EFI_NOT_FOUND},
      {"bad header checksum before the core",
       {Peim(), Core()},
       [&](peihost::HostVolume &Volume) { Header(Volume, 0)->IntegrityCheck.Header ^= 1; },
       EFI_NOT_FOUND},
      {"file size past the volume's end",
       {Core()},
       [&](peihost::HostVolume &Volume) {
         // Size is a 24-bit little-endian number, so this top byte claims at least 0x7F0000 bytes.
         Header(Volume, 0)->Size[2] = 0x7F;
         peihost::FfsHeaderChecksumSet(Header(Volume, 0));
       },
       EFI_NOT_FOUND},
      {"file size below a header",
       {Peim(), Core()},
       [&](peihost::HostVolume &Volume) {
         // 8 bytes is less than the 24-byte file header. A sound core follows, yet the result must
         // be not found: the search may not step on from a file whose size it cannot believe.
         Header(Volume, 0)->Size[0] = 8;
         Header(Volume, 0)->Size[1] = 0;
         peihost::FfsHeaderChecksumSet(Header(Volume, 0));
       },
       EFI_NOT_FOUND},
      {"section size past the file's end",
       {Core()},
       [&](peihost::HostVolume &Volume) {
         auto *Section = reinterpret_cast<EFI_COMMON_SECTION_HEADER *>(Header(Volume, 0) + 1);
         // Makes the section at least 0x1000 bytes long in a file of about 132.
         Section->Size[1] = 0x10;
       },
       EFI_NOT_FOUND},
      {"zero-length section",
       {Core()},
       [&](peihost::HostVolume &Volume) {
         auto *Section = reinterpret_cast<EFI_COMMON_SECTION_HEADER *>(Header(Volume, 0) + 1);
         // A walk that advanced by this size would stay at the same section for ever.
         Section->Size[0] = Section->Size[1] = Section->Size[2] = 0;
       },
       EFI_NOT_FOUND},
  };
  for (const auto &Case : Cases) {
    SCOPED_TRACE(Case.Name);
    peihost::Volume Layout;
    Layout.Files = Case.Files;
    peihost::HostVolume Volume(Layout);
    if (Case.Damage) {
      Case.Damage(Volume);
    }
    // A marker that must survive: on failure the caller's entry variable is left untouched,
    // whichever check refused the volume.
    uint32_t Entry = 0xA5A5A5A5;
    EXPECT_EQ(PeiCoreLocate(Volume.Header(), &Entry), Case.Status);
    EXPECT_EQ(Entry, 0xA5A5A5A5u);
  }
}

}  // namespace
