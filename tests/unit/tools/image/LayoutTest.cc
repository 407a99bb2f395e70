// The layout file: what it accepts, and errors that point at the line at fault.
#include <gtest/gtest.h>

#include "FirmwareVolume.h"
#include "tools/base/GuidText.h"
#include "tools/base/ToolError.h"
#include "tools/image/flash/Layout.h"

namespace peihost {
namespace {

// Feeds layout texts to LayoutParse and checks either the Layout it returns or the ToolError it
// throws. This sample mixes what a layout may contain: comments on their own line and after a
// statement, a blank line, a tab as indentation, and hexadecimal and decimal numbers. The error
// test joins short fragments instead, so that each text has one fault at a known line. The last
// test covers the number reader by itself.
const char *const BoardLike = R"(# two volumes, the boot one at the top
image size 0x80000

volume second base 0xFFF80000 size 0x40000 erase-polarity 0
  file DxeIpl type peim guid D20DA886-A259-4326-80D7-2BA32AFFC800 module DxeIpl.elf depex gEfiPeiMemoryDiscoveredPpiGuid AND NOT (FALSE)   # why
volume boot base 0xFFFC0000 size 262144
	file PeiCore type pei-core guid 938225A5-98F6-4F65-8588-A21553657A4E module PeiCore.elf align 0x1000
  file Data type raw guid 00000000-0000-0000-0000-000000000001 module blob.bin
  top module ResetVector.elf
)";

TEST(HostLayout, ParsesEveryStatement) {
  Layout Map = LayoutParse(BoardLike, "q35.layout");
  EXPECT_EQ(Map.ImageSize, 0x80000u);
  // The image ends at 4 GiB, so its base follows from its size: 0x100000000 - 0x80000 =
  // 0xFFF80000.
  EXPECT_EQ(Map.ImageBase(), 0xFFF80000u);
  ASSERT_EQ(Map.Volumes.size(), 2u);
  // Volumes keep the order of the text, here also the order of their addresses.
  const LayoutVolume &Second = Map.Volumes[0], &Boot = Map.Volumes[1];
  EXPECT_EQ(Second.Name, "second");
  EXPECT_FALSE(Second.ErasePolarity);
  EXPECT_TRUE(Boot.ErasePolarity);  // the default
  // Written in decimal in the sample: 262144 is 0x40000.
  EXPECT_EQ(Boot.Size, 0x40000u);
  const LayoutEntry &DxeIpl = Second.Entries.at(0);
  // Lines count from 1, and comment and blank lines count too: the comment, the image size, the
  // blank line and the volume come before this file.
  EXPECT_EQ(DxeIpl.Line, 5);
  EXPECT_EQ(DxeIpl.Type, EFI_FV_FILETYPE_PEIM);
  EXPECT_EQ(GuidFormat(DxeIpl.Guid), "D20DA886-A259-4326-80D7-2BA32AFFC800");
  EXPECT_EQ(DxeIpl.Module, "DxeIpl.elf");
  EXPECT_TRUE(DxeIpl.HasDepex);
  // The expression takes the rest of the line, spaces and parentheses included, but neither the
  // trailing comment nor the spaces before it.
  EXPECT_EQ(DxeIpl.Depex, "gEfiPeiMemoryDiscoveredPpiGuid AND NOT (FALSE)");
  // The top module is an entry like the files and comes last, after PeiCore and Data.
  ASSERT_EQ(Boot.Entries.size(), 3u);
  EXPECT_EQ(Boot.Entries[0].Type, EFI_FV_FILETYPE_PEI_CORE);
  EXPECT_EQ(Boot.Entries[0].Align, 0x1000u);
  EXPECT_FALSE(Boot.Entries[0].HasDepex);
  EXPECT_EQ(Boot.Entries[1].Type, EFI_FV_FILETYPE_RAW);
  EXPECT_TRUE(Boot.Entries[2].Top);
  EXPECT_EQ(Boot.Entries[2].Module, "ResetVector.elf");
}

// Joins fragments into layouts with one fault each and compares the start of the error's text.
// Faults of a whole layout, such as a missing 'top module', carry the file name without a line
// number.
TEST(HostLayout, ErrorsNameTheFileAndLine) {
  const std::string Head = "image size 0x10000\nvolume v base 0xFFFF0000 size 0x10000\n";
  // Has no line end, so a case can append further attributes to the same line.
  const std::string File =
      "  file f type peim guid 11111111-2222-3333-4444-555555555555 module f.elf";
  const std::string Top = "  top module t.elf\n";
  // The volume takes the lower half of a 128 KiB image, 0xFFFE0000 to 0xFFFEFFFF, and leaves the
  // upper half free for a second one.
  const std::string Two = "image size 0x20000\nvolume v base 0xFFFE0000 size 0x10000\n";
  // Volumes that touch do not overlap.
  EXPECT_EQ(
      LayoutParse(Two + "volume w base 0xFFFF0000 size 0x10000\n" + Top, "x.layout").Volumes.size(),
      2u);
  // Several texts also lack a top module, yet expect the error of their own line: faults in a line
  // are reported before the check of the whole layout. In the smallest overlaps, a base of
  // 0xFFFEFFFF takes the last byte of volume v, and 0xFFFE0001 + 0x10000 = 0xFFFF0001 reaches one
  // byte into it. In the wrapping case, 0xFFFFFFFFFFFF0000 + 0x20000 comes out as 0x10000 in 64
  // bits, so looking at the end alone would not show that the volume lies outside.
  const std::pair<std::string, std::string> Cases[] = {
      {"image size 0x10000\nfile f", "x.layout:2: 'file' outside a volume"},
      {"volume v base 0 size 8", "x.layout:1: 'image size' must come before the first volume"},
      {"image size 0x12345", "x.layout:1: the image size must be a non-zero multiple of 64 KiB"},
      {"image size 0x10000\nimage size 0x10000", "x.layout:2: the image size is given twice"},
      {"image size zero", "x.layout:1: image size 'zero' is not a number"},
      {"image size 0x10000\nvolume v base 0xFFF00000 size 0x10000",
       "x.layout:2: volume v (0xFFF00000, 0x10000 bytes) lies outside the image"},
      {Head + "volume w base 0xFFFF8000 size 0x8000",
       "x.layout:3: volume w overlaps volume v (line 2)"},
      // The smallest overlap, from above and from below.
      {Two + "volume w base 0xFFFEFFFF size 0x10000",
       "x.layout:3: volume w overlaps volume v (line 2)"},
      {"image size 0x20000\nvolume v base 0xFFFF0000 size 0x10000\nvolume w base 0xFFFE0001 size "
       "0x10000",
       "x.layout:3: volume w overlaps volume v (line 2)"},
      // The base plus the size wraps 64 bits to an address inside the image.
      {"image size 0x10000\nvolume v base 0xFFFFFFFFFFFF0000 size 0x20000",
       "x.layout:2: volume v (0xFFFFFFFFFFFF0000, 0x20000 bytes) lies outside the image"},
      {"image size 0x10000\nvolume v base 0xFFFF0000 size 0x1001",
       "x.layout:2: volume size 0x1001 is not a multiple of 8"},
      {"image size 0x10000\nvolume v base 0xFFFF0000 size 0x10000 erase-polarity 2",
       "x.layout:2: erase polarity must be 0 or 1"},
      {Head + "  file f type rom guid 11111111-2222-3333-4444-555555555555 module f.elf",
       "x.layout:3: unknown file type 'rom'"},
      {Head + "  file f type peim guid 1111-2222 module f.elf",
       "x.layout:3: '1111-2222' is not a GUID"},
      {Head + "  file f type peim module f.elf", "x.layout:3: file f: 'guid' missing"},
      {Head + File + " align 3", "x.layout:3: alignment 3 is not a power of two"},
      {Head + File + " size 4", "x.layout:3: unknown file attribute 'size'"},
      {Head + File + " module g.elf", "x.layout:3: 'module' given twice"},
      {Head + File + " align", "x.layout:3: value of 'align' missing"},
      {Head + File + " depex gNoSuchPpi",
       "x.layout:3: depex: unknown GUID name 'gNoSuchPpi' at column 1"},
      {Head + File + " depex TRUE AND", "x.layout:3: depex: operand missing"},
      {Head + File + " depex   # nothing", "x.layout:3: depex: empty dependency expression"},
      {Head + File + "\n" + File, "x.layout:4: file name f already used at line 3"},
      {Head + Top + File,
       "x.layout:4: the volume-top file (line 3) must be the last entry of volume v"},
      {"image size 0x20000\nvolume v base 0xFFFE0000 size 0x8000\n" + Top,
       "x.layout:3: the volume-top file belongs to the volume that ends at 4 GiB; volume v ends at "
       "0xFFFE8000"},
      {Head + "  top modules t.elf", "x.layout:3: 'module' expected, not 'modules'"},
      {Head + "  volumes", "x.layout:3: unknown statement 'volumes'"},
      {Head + File, "x.layout: no 'top module': the image would have no reset vector"},
      {"", "x.layout: no 'image size'"},
  };
  for (const auto &[Text, Message] : Cases) {
    try {
      LayoutParse(Text, "x.layout");
      // Reached only if the parser threw nothing; the text is printed to show which case it was.
      ADD_FAILURE() << "accepted:\n" << Text;
    } catch (const ToolError &Error) {
      // rfind with position 0 matches only at the start, so the message must begin with the file
      // and line but may go on after the expected words.
      EXPECT_EQ(std::string(Error.what()).rfind(Message, 0), 0u) << Error.what();
    }
  }
}

// LayoutNumber must use up the whole text: signs, trailing spaces, stray letters and a bare "0x"
// are refused.
TEST(HostLayout, Numbers) {
  uint64_t Value;
  // Sixteen hexadecimal digits fill all 64 bits, so nothing may be cut to 32.
  EXPECT_TRUE(LayoutNumber("0x4B434F4C4E554244", &Value));
  EXPECT_EQ(Value, 0x4B434F4C4E554244u);
  EXPECT_TRUE(LayoutNumber("262144", &Value));
  EXPECT_EQ(Value, 262144u);
  // The last two are 2^64, in hexadecimal and in decimal, one more than fits: they must be
  // refused, not wrapped to 0.
  for (const char *Bad :
       {"", "0x", "12a", "-1", "+1", "0x-1", "1 ", "0x10000000000000000", "18446744073709551616"})
    EXPECT_FALSE(LayoutNumber(Bad, &Value)) << Bad;
}

}  // namespace
}  // namespace peihost
