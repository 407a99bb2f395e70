// Modules into execute-in-place TE images: fix-ups for the flash address, the
// entry as the dispatcher computes it, the module's name, the relocation list;
// and the refusal of modules that need writable memory.
#include <gtest/gtest.h>

#include <functional>
#include <set>

#include "PeImage.h"
#include "tests/unit/tools/ToolsTestSupport.h"
#include "tools/base/FileIo.h"
#include "tools/base/ToolError.h"
#include "tools/image/module/Elf.h"
#include "tools/image/module/TeImage.h"
#include "tools/image/volume/Volume.h"

namespace peihost {
namespace {

constexpr uint32_t FlashVolume = 0xFFFC0000;

struct PlacedTe {
  Bytes Volume;
  uint32_t TeOffset;   // in Volume
  uint32_t TeAddress;  // in flash
  EFI_TE_IMAGE_HEADER Header;
  uint32_t ImageBase() const { return TeAddress + 40 - Header.StrippedSize; }
  // Offset in Volume of the byte at Rva.
  uint32_t At(uint32_t Rva) const { return TeOffset + Rva + 40 - Header.StrippedSize; }
};

// The image in the second file, after a raw file of LeadingBytes.
PlacedTe PlaceInVolume(const TeXipImage &Image, uint32_t LeadingBytes = 0) {
  Volume Plan;
  FfsFile Leading;
  Leading.Type = EFI_FV_FILETYPE_FREEFORM;
  Leading.Sections = {FfsRawSection(Bytes(LeadingBytes, 0))};
  FfsFile File;
  File.Name = {0x12345678, 0x9ABC, 0xDEF0, {1, 2, 3, 4, 5, 6, 7, 8}};
  File.Sections = {FfsDepexSection("TRUE"), Image.Section()};
  Plan.Files = {Leading, File};
  BuiltVolume Built = VolumeBuild(Plan, FlashVolume);
  PlacedTe Placed;
  Placed.TeOffset = SectionDataOffset(Built.Data, Built.FileOffsets[1], EFI_SECTION_TE);
  Placed.TeAddress = FlashVolume + Placed.TeOffset;
  std::memcpy(&Placed.Header, &Built.Data[Placed.TeOffset], sizeof Placed.Header);
  Placed.Volume = std::move(Built.Data);
  return Placed;
}

TEST(HostModuleImage, FixupsEntryNameAndRelocationsForTheFlashAddress) {
  ElfModule Module = ElfLoad(FixturePath("tools_fixture_tiny.elf"));
  ASSERT_FALSE(Module.Relocations.empty());
  PlacedTe Te = PlaceInVolume(TeXipImage(Module));
  const EFI_TE_IMAGE_HEADER &H = Te.Header;
  EXPECT_EQ(H.Signature, EFI_TE_IMAGE_HEADER_SIGNATURE);
  EXPECT_EQ(H.Machine, EFI_IMAGE_MACHINE_IA32);
  uint32_t Base = Te.ImageBase();
  EXPECT_EQ(H.ImageBase, Base);
  EXPECT_EQ(Base % 16, 0u);  // .text asks for 16

  // The dispatcher's computation lands on the entry symbol, rebased.
  uint32_t Entry = Te.TeAddress + H.AddressOfEntryPoint + 40 - H.StrippedSize;
  EXPECT_EQ(Entry, Base + Module.Symbol("_ModuleEntryPoint")->Value);
  EXPECT_EQ(H.BaseOfCode, Module.Section(".text")->Address);

  // Fixed words hold link-time value + base; every other byte is the module's.
  std::set<uint32_t> Fixed;
  for (const ElfRelocation &R : Module.Relocations) Fixed.insert(R.Offset);
  for (const char *Name : {".text", ".rodata"}) {
    const ElfSection *S = Module.Section(Name);
    for (uint32_t I = 0; I < S->Size; I++) {
      uint32_t Rva = S->Address + I;
      if (Fixed.count(Rva)) {
        EXPECT_EQ(BytesGet32(&Te.Volume[Te.At(Rva)]), BytesGet32(&S->Data[I]) + Base) << Rva;
        I += 3;
      } else {
        ASSERT_EQ(Te.Volume[Te.At(Rva)], S->Data[I]) << Name << " + " << I;
      }
    }
  }
  // The constant table of addresses now points into the flash copy.
  uint32_t Table = Module.Symbol("TinyTable")->Value;
  EXPECT_EQ(BytesGet32(&Te.Volume[Te.At(Table + 12)]), Base + Module.Symbol("TinySecond")->Value);
  EXPECT_EQ(BytesGet32(&Te.Volume[Te.At(Module.Symbol("TinyTablePointer")->Value)]), Base + Table);

  // The CodeView entry names the module's ELF file.
  const EFI_IMAGE_DATA_DIRECTORY &Debug = H.DataDirectory[EFI_TE_IMAGE_DIRECTORY_ENTRY_DEBUG];
  ASSERT_EQ(Debug.Size, sizeof(EFI_IMAGE_DEBUG_DIRECTORY_ENTRY));
  EFI_IMAGE_DEBUG_DIRECTORY_ENTRY Directory;
  std::memcpy(&Directory, &Te.Volume[Te.At(Debug.VirtualAddress)], sizeof Directory);
  EXPECT_EQ(Directory.Type, EFI_IMAGE_DEBUG_TYPE_CODEVIEW);
  EXPECT_EQ(BytesGet32(&Te.Volume[Te.At(Directory.RVA)]), CODEVIEW_SIGNATURE_NB10);
  EXPECT_STREQ(reinterpret_cast<const char *>(&Te.Volume[Te.At(Directory.RVA) + 16]),
               "tools_fixture_tiny.elf");

  // The relocation blocks list exactly the fixed words, as HIGHLOW entries.
  const EFI_IMAGE_DATA_DIRECTORY &Reloc = H.DataDirectory[EFI_TE_IMAGE_DIRECTORY_ENTRY_BASERELOC];
  std::set<uint32_t> Listed;
  for (uint32_t At = 0; At < Reloc.Size;) {
    uint32_t Block = Te.At(Reloc.VirtualAddress + At);
    uint32_t Page = BytesGet32(&Te.Volume[Block]), Size = BytesGet32(&Te.Volume[Block + 4]);
    ASSERT_GE(Size, 8u);
    ASSERT_EQ(Size % 4, 0u);
    for (uint32_t E = 8; E < Size; E += 2) {
      uint16_t Entry16 = BytesGet16(&Te.Volume[Block + E]);
      if (Entry16 >> 12 == EFI_IMAGE_REL_BASED_ABSOLUTE) continue;
      EXPECT_EQ(Entry16 >> 12, EFI_IMAGE_REL_BASED_HIGHLOW);
      Listed.insert(Page + (Entry16 & 0xFFF));
    }
    At += Size;
  }
  EXPECT_EQ(Listed, Fixed);

  // The section table: the module's sections, then the debug and relocation data.
  std::vector<std::string> Names;
  for (int I = 0; I < H.NumberOfSections; I++) {
    EFI_IMAGE_SECTION_HEADER S;
    std::memcpy(&S, &Te.Volume[Te.TeOffset + 40 + 40 * I], sizeof S);
    Names.emplace_back(reinterpret_cast<const char *>(S.Name), strnlen((const char *)S.Name, 8));
    EXPECT_EQ(S.PointerToRawData, S.VirtualAddress);  // file offsets mirror addresses
  }
  EXPECT_EQ(Names, (std::vector<std::string>{".text", ".rodata", ".debug", ".reloc"}));
}

TEST(HostModuleImage, LargeAlignmentGetsAPadFileAndKeepsTheEntry) {
  ElfModule Module = ElfLoad(FixturePath("tools_fixture_tiny.elf"));
  for (uint32_t Alignment : {0x200u, 0x1000u, 0x10000u}) {
    // 0x400 bytes in front leave the image far from every alignment boundary.
    PlacedTe Te = PlaceInVolume(TeXipImage(Module, Alignment), 0x400);
    EXPECT_EQ(Te.ImageBase() % Alignment, 0u) << Alignment;
    EXPECT_EQ(Te.TeAddress + Te.Header.AddressOfEntryPoint + 40 - Te.Header.StrippedSize,
              Te.ImageBase() + Module.Entry);
    // Below the headers' slack no pad is needed; above it, a pad file comes first.
    auto *Second = reinterpret_cast<const EFI_FFS_FILE_HEADER *>(&Te.Volume[0x48 + 0x420]);
    EXPECT_EQ(Second->Type == EFI_FV_FILETYPE_FFS_PAD, Alignment > 0x200) << Alignment;
  }
}

TEST(HostModuleImage, RefusesModulesThatNeedWritableMemory) {
  const std::pair<const char *, const char *> Cases[] = {
      {"tools_fixture_data.elf", ".data (4 bytes of writable data)"},
      {"tools_fixture_bss.elf", ".bss (4 bytes of writable data)"},
      {"tools_fixture_ctor.elf", ".init_array (1 static constructor"},
  };
  for (auto [File, Why] : Cases) {
    try {
      TeXipImage Image(ElfLoad(FixturePath(File)));
      ADD_FAILURE() << File << " was accepted";
    } catch (const ToolError &Error) {
      std::string Message = Error.what();
      EXPECT_EQ(Message.rfind(File, 0), 0u) << Message;  // names the module first
      EXPECT_NE(Message.find(Why), std::string::npos) << Message;
    }
  }
}

// A hand-made module: code at 0x400 with one word to fix at 0x404.
ElfModule SyntheticModule(uint32_t RelocationType, uint32_t Offset, ElfSymbol Symbol) {
  ElfModule Module;
  Module.Name = "synthetic.elf";
  Module.Entry = 0x400;
  ElfSection Text{".text", 1, SHF_ALLOC | SHF_EXECINSTR, 0x400, 16, 16, 0, Bytes(16, 0x90)};
  BytesPut32(&Text.Data[4], 0x20);
  Module.Sections = {ElfSection{}, Text};
  Module.DynamicSymbols = {ElfSymbol{}, Symbol};
  Module.Relocations = {{Offset, RelocationType, 1}};
  return Module;
}

TEST(HostModuleImage, RelocationKinds) {
  const ElfSymbol Defined{"Target", 0x408, 4, 1}, Absolute{"Fixed", 0x1234, 0, SHN_ABS},
      Undefined{"Missing", 0, 0, SHN_UNDEF};
  struct Case {
    uint32_t Type, Offset;
    ElfSymbol Symbol;
    int64_t Expected;  // the fixed word minus the base, or -1 for a refusal
    const char *Message;
  };
  const Case Cases[] = {
      {R_386_RELATIVE, 0x404, Defined, 0x20, ""},
      {R_386_32, 0x404, Defined, 0x428, ""},
      {R_386_32, 0x404, Absolute, -2, ""},  // absolute: not rebased
      {R_386_NONE, 0x404, Defined, -3, ""},
      {R_386_32, 0x404, Undefined, -1, "undefined symbol 'Missing'"},
      {2 /* PC32 */, 0x404, Defined, -1, "fix-up type 2 at 0x404 is not supported"},
      {R_386_RELATIVE, 0x40E, Defined, -1, "fix-up at 0x40E lies outside the module's image"},
      {R_386_RELATIVE, 0x100, Defined, -1, "lies outside the module's image"},
  };
  for (const Case &C : Cases) {
    ElfModule Module = SyntheticModule(C.Type, C.Offset, C.Symbol);
    if (C.Expected == -1) {
      try {
        TeXipImage Image(Module);
        ADD_FAILURE() << C.Message;
      } catch (const ToolError &Error) {
        EXPECT_NE(std::string(Error.what()).find(C.Message), std::string::npos) << Error.what();
      }
      continue;
    }
    PlacedTe Te = PlaceInVolume(TeXipImage(Module));
    uint32_t Word = BytesGet32(&Te.Volume[Te.At(0x404)]);
    if (C.Expected == -2)
      EXPECT_EQ(Word, 0x20u + 0x1234);
    else if (C.Expected == -3)
      EXPECT_EQ(Word, 0x20u);
    else
      EXPECT_EQ(Word - Te.ImageBase(), (uint32_t)C.Expected);
    EXPECT_EQ(Te.Header.DataDirectory[0].Size == 0, C.Expected < 0);  // nothing to list
  }
}

// The tiny fixture with one field of its ELF header, or of a section's header, changed.
Bytes PatchedElf(const std::function<void(Elf32_Ehdr &, std::vector<Elf32_Shdr *> &)> &Patch) {
  Bytes File = FileRead(FixturePath("tools_fixture_tiny.elf"));
  auto *Header = reinterpret_cast<Elf32_Ehdr *>(File.data());
  std::vector<Elf32_Shdr *> Sections;
  for (unsigned I = 0; I < Header->e_shnum; I++)
    Sections.push_back(
        reinterpret_cast<Elf32_Shdr *>(&File[Header->e_shoff + I * sizeof(Elf32_Shdr)]));
  Patch(*Header, Sections);
  return File;
}

// What could wrap a size or an address, and files that are not linked modules,
// are refused in words that name the module.
TEST(HostModuleImage, RefusesWhatCannotBeAnImageInFlash) {
  auto LoadedWithContents = [](std::vector<Elf32_Shdr *> &Sections) {
    for (Elf32_Shdr *S : Sections)
      if ((S->sh_flags & SHF_ALLOC) && S->sh_type == SHT_PROGBITS && S->sh_size) return S;
    return (Elf32_Shdr *)nullptr;
  };
  const struct {
    const char *What;
    std::function<void(Elf32_Ehdr &, std::vector<Elf32_Shdr *> &)> Patch;
    const char *Message;
  } Cases[] = {
      {"relocatable object", [](Elf32_Ehdr &H, auto &) { H.e_type = ET_REL; },
       "tiny.elf: a relocatable object file, not a linked module"},
      {"core file", [](Elf32_Ehdr &H, auto &) { H.e_type = ET_CORE; },
       "tiny.elf: ELF file type 4 is not an executable"},
      {"section past 4 GiB",
       [&](Elf32_Ehdr &, auto &S) { LoadedWithContents(S)->sh_addr = 0xFFFFFFF0; },
       "tiny.elf: section .text (0xFFFFFFF0, 0x"},
      // Ending exactly at 4 GiB wrapped the image's size to nearly nothing.
      {"section ending at 4 GiB",
       [&](Elf32_Ehdr &, auto &S) {
         Elf32_Shdr *Text = LoadedWithContents(S);
         Text->sh_addr = (Elf32_Addr)(0x100000000ull - Text->sh_size);
       },
       "more than one image section can hold"},
      {"sections claiming the same bytes",
       [](Elf32_Ehdr &, auto &S) {
         for (Elf32_Shdr *Each : S)
           if (Each->sh_type != SHT_NOBITS && Each->sh_type != SHT_NULL) {
             Each->sh_offset = 0;
             Each->sh_size = 0x100;
           }
       },
       "tiny.elf: section contents add up to more than the file holds"},
  };
  for (const auto &Case : Cases) {
    try {
      TeXipImage(ElfRead(PatchedElf(Case.Patch), "tiny.elf"));
      ADD_FAILURE() << Case.What;
    } catch (const ToolError &Error) {
      EXPECT_NE(std::string(Error.what()).find(Case.Message), std::string::npos)
          << Case.What << ": " << Error.what();
    }
  }
}

TEST(HostModuleImage, RejectsMalformedElf) {
  Bytes Good = FileRead(FixturePath("tools_fixture_tiny.elf"));
  struct Case {
    size_t Truncate;  // keep this many bytes (0: all)
    size_t Offset;
    uint8_t Value;
  };
  const Case Cases[] = {{10, 0, 0},    {0, 1, 'X'},   {0, 4, 2},     {0, 18, 62},
                        {0x100, 0, 0}, {0, 32, 0xFF}, {0, 33, 0xFF}, {0, 50, 0xFF}};
  for (const Case &C : Cases) {
    Bytes Bad = Good;
    if (C.Truncate)
      Bad.resize(C.Truncate);
    else
      Bad[C.Offset] = C.Value;
    EXPECT_THROW(ElfRead(Bad, "bad.elf"), ToolError) << C.Truncate << " " << C.Offset;
  }
}

}  // namespace
}  // namespace peihost
