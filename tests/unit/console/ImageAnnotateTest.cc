// imageat and the address annotation: TE and PE headers found below an address,
// the CodeView record naming the module, and the base and offset of the line.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "PeImage.h"
#include "tests/unit/console/ConsoleTestBed.h"

namespace {

using console_test::ConsoleBed;

constexpr uint32_t RAM_SIZE = 0x40000;
constexpr uint32_t IMAGE_EXTENT = 0x1000;

std::string Hex(uint32_t Value) {
  char Text[16];
  std::snprintf(Text, sizeof(Text), "%x", Value);
  return Text;
}

// An image base as the module line prints it.
std::string Base(uint32_t Value) {
  char Text[16];
  std::snprintf(Text, sizeof(Text), "0x%08x", Value);
  return Text;
}

class ImageAnnotateTest : public ::testing::Test {
 protected:
  void SetUp() override { Ram = Bed.Ram(0, RAM_SIZE); }

  void Put(uint32_t At, const void *Bytes, size_t Size) { std::memcpy(Ram + At, Bytes, Size); }
  void Put16(uint32_t At, uint16_t Value) { Put(At, &Value, 2); }
  void Put32(uint32_t At, uint32_t Value) { Put(At, &Value, 4); }

  // A CodeView record of the given signature with its name at the offset that
  // signature uses.
  void CodeView(uint32_t At, const char *Signature, const char *Name) {
    Put(At, Signature, 4);
    uint32_t NameAt = std::strcmp(Signature, "NB10") == 0   ? 16
                      : std::strcmp(Signature, "RSDS") == 0 ? 24
                                                            : 20;
    Put(At + NameAt, Name, std::strlen(Name) + 1);
  }

  // A TE header at Header whose original image base lies Stripped - 40 below it,
  // one section up to Header + 0x1000; with a signature, a debug directory entry
  // and a CodeView record after the header.
  uint32_t TeImage(uint32_t Header, uint16_t Stripped, const char *Signature, const char *Name) {
    const uint32_t Origin = Header + 40 - Stripped;
    EFI_TE_IMAGE_HEADER Te{};
    Te.Signature = EFI_TE_IMAGE_HEADER_SIGNATURE;
    Te.Machine = EFI_IMAGE_MACHINE_IA32;
    Te.NumberOfSections = 1;
    Te.StrippedSize = Stripped;
    Te.ImageBase = Origin;
    EFI_IMAGE_SECTION_HEADER Section{};
    Section.VirtualAddress = Header + 80 - Origin;
    Section.VirtualSize = IMAGE_EXTENT - 80;
    Put(Header + 40, &Section, sizeof(Section));
    if (Signature != nullptr) {
      const uint32_t Directory = Header + 0x100;
      const uint32_t Record = Header + 0x140;
      Te.DataDirectory[EFI_TE_IMAGE_DIRECTORY_ENTRY_DEBUG] = {Directory - Origin, 28};
      EFI_IMAGE_DEBUG_DIRECTORY_ENTRY Entry{};
      Entry.Type = EFI_IMAGE_DEBUG_TYPE_CODEVIEW;
      Entry.SizeOfData = 0x40;
      Entry.RVA = Record - Origin;
      Put(Directory, &Entry, sizeof(Entry));
      CodeView(Record, Signature, Name);
    }
    Put(Header, &Te, sizeof(Te));
    return Origin;
  }

  // A PE32 (or PE32+) image of 0x1000 bytes loaded at its image base Base,
  // headers at Base.
  void PeImage(uint32_t Base, bool Plus, const char *Name) {
    const uint32_t Pe = Base + 0x80;
    Put32(Pe + 24 + 56, IMAGE_EXTENT);  // SizeOfImage
    Put16(Base, EFI_IMAGE_DOS_SIGNATURE);
    Put32(Base + 0x3C, 0x80);
    Put32(Pe, EFI_IMAGE_NT_SIGNATURE);
    Put16(Pe + 24, Plus ? 0x20B : 0x10B);
    Put32(Pe + (Plus ? 48 : 52), Base);
    Put32(Pe + (Plus ? 132 : 116), 16);
    // Two debug entries; the CodeView one is the second.
    Put32(Pe + (Plus ? 184 : 168), 0x300);
    Put32(Pe + (Plus ? 188 : 172), 56);
    EFI_IMAGE_DEBUG_DIRECTORY_ENTRY Entries[2] = {};
    Entries[0].Type = 13;
    Entries[1].Type = EFI_IMAGE_DEBUG_TYPE_CODEVIEW;
    Entries[1].SizeOfData = 0x40;
    Entries[1].RVA = 0x380;
    Put(Base + 0x300, Entries, sizeof(Entries));
    CodeView(Base + 0x380, "RSDS", Name);
  }

  std::string Imageat(uint32_t Address) {
    return Bed.Command("imageat(0x" + Hex(Address) + ")").Line;
  }

  ConsoleBed Bed;
  uint8_t *Ram = nullptr;
};

TEST_F(ImageAnnotateTest, ModuleNamesFromTheCodeViewRecord) {
  struct Case {
    const char *Signature;
    const char *Name;
    std::string Printed;
  } Cases[] = {
      {"RSDS", "c:\\build\\Module.pdb", "Module"},
      {"NB10", "/work/build/modules/PeiCore.elf", "PeiCore"},
      {"NB10", "Plain.elf", "Plain"},
      {"RSDS", "dir/NoExtension", ""},       // no '.': no name
      {"RSDS", "a.b/Name", ""},              // the last '.' before the last separator
      {"RSDS", "two.dots.pdb", "two.dots"},  // up to the last '.'
      {"KQVZ", "Anything.At all", "Anything.At all"},
      {"XXXX", "Module.pdb", "Unknown"},
  };
  for (const Case &C : Cases) {
    const uint32_t Origin = TeImage(0x20000, 0x1E8, C.Signature, C.Name);
    EXPECT_EQ(Imageat(0x20400),
              C.Printed + " " + Base(Origin) + "+0x" + Hex(0x20400 - Origin) + "+0x1c0\n")
        << C.Name;
  }
}

TEST_F(ImageAnnotateTest, AnUnnamedKqvzRecordPrintsItsGuid) {
  const uint32_t Origin = TeImage(0x20000, 0x28, "KQVZ", "");
  const uint8_t Guid[16] = {0x78, 0x56, 0x34, 0x12, 0xBC, 0x9A, 0xF0, 0xDE,
                            0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF};
  Put(0x20140 + 4, Guid, sizeof(Guid));
  // StrippedSize 40: no adjustment is printed.
  EXPECT_EQ(Imageat(0x20010), "12345678-9abc-def0-0123-456789abcdef " + Base(Origin) + "+0x10\n");
}

TEST_F(ImageAnnotateTest, PeImagesOfBothLayouts) {
  for (bool Plus : {false, true}) {
    PeImage(0x30000, Plus, "d:\\pe\\Driver.efi");
    EXPECT_EQ(Imageat(0x30123), "Driver 0x00030000+0x123\n") << Plus;
  }
}

// An image without a record prints its line and the search goes on below it.
TEST_F(ImageAnnotateTest, EveryImageOnTheWayDownPrintsALine) {
  const uint32_t Lower = TeImage(0x10000, 0x200, "RSDS", "Lower.pdb");
  const uint32_t Upper = TeImage(0x18000, 0x200, nullptr, nullptr);
  EXPECT_EQ(Imageat(0x18100), "Unknown " + Base(Upper) + "+0x" + Hex(0x18100 - Upper) +
                                  "+0x1d8\nLower " + Base(Lower) + "+0x" + Hex(0x18100 - Lower) +
                                  "+0x1d8\n");
}

// The next image's base lies below its header, inside the tail of the image
// before it: an address there still belongs to the image whose header is below it.
TEST_F(ImageAnnotateTest, TheHeaderBelowTheAddressDecidesNotTheImageBase) {
  const uint32_t First = TeImage(0x10000, 0x200, "NB10", "First.elf");
  const uint32_t Second = TeImage(0x11000, 0x400, "NB10", "Second.elf");
  ASSERT_LT(Second, 0x10E00u);
  EXPECT_EQ(Imageat(0x10E00), "First " + Base(First) + "+0x" + Hex(0x10E00 - First) + "+0x1d8\n");
  EXPECT_EQ(Imageat(0x11100),
            "Second " + Base(Second) + "+0x" + Hex(0x11100 - Second) + "+0x3d8\n");
}

TEST_F(ImageAnnotateTest, NoImageAnEmptyLine) {
  EXPECT_EQ(Imageat(0x3F000), "\n");

  // Past the end of the nearest image below it an address is in no image: the raw
  // code after the last image (the reset vector's, at the flash's top) is not
  // named after that image.
  TeImage(0x20000, 0x1E8, "RSDS", "Module.pdb");
  PeImage(0x30000, false, "Driver.efi");
  EXPECT_EQ(Imageat(0x20000 + IMAGE_EXTENT), "\n");
  EXPECT_EQ(Imageat(0x28000), "\n");
  EXPECT_EQ(Imageat(0x30000 + IMAGE_EXTENT + 4), "\n");
  EXPECT_EQ(Imageat(0x20000 + IMAGE_EXTENT - 1).substr(0, 7), "Module ");
  EXPECT_EQ(Bed.Command("imageat").Line, "");

  // No image and no address 0 within the 1 MiB searched: the line still ends,
  // sent straight to the line (the output ring does not see it).
  ConsoleBed Far;
  Far.Ram(0x1000000, 0x100000);
  const uint32_t Logged = Far.Context().OutputLogIndex;
  EXPECT_EQ(Far.Command("imageat(10FFFFF)").Line, "\n");
  EXPECT_EQ(Far.Context().OutputLogIndex, Logged);
}

// Garbage that looks like headers: a debug directory claiming 4 GiB of entries
// and a name without its NUL end early.
TEST_F(ImageAnnotateTest, HeadersThatLieEndTheSearchSoon) {
  PeImage(0x30000, false, "x");
  Put32(0x30080 + 172, 0xFFFFFFF0);
  std::memset(Ram + 0x30380 + 24, 'n', RAM_SIZE - 0x30380 - 24);
  const size_t Before = Bed.Machine.MmioLog.size();
  const std::string Line = Imageat(0x30100);
  EXPECT_EQ(Line, " 0x00030000+0x100\n");  // a name without a '.'
  EXPECT_LT(Bed.Machine.MmioLog.size() - Before, 4000u);
}

}  // namespace
