// The symbolizer on the modules the build made, placed where the real flash image
// has them: addresses in words (inside a function, at its first byte, as a return
// address, outside every module, in a module without DWARF or without symbols),
// the console's back-trace and imageat lines read back, and names to addresses.
#include <gtest/gtest.h>

#include <fstream>

#include "tools/base/FileIo.h"
#include "tools/image/module/Elf.h"
#include "tools/image/module/ModuleSections.h"
#include "tools/symbols/ConsoleSymbols.h"
#include "tools/symbols/FlashSymbols.h"

namespace peihost {
namespace {

constexpr uint64_t FOUR_GIB = 0x100000000ull;

// The flash image as the machine shows it, ending at 4 GiB.
struct ImageFlash {
  Bytes Image = FileRead(Q35_IMAGE_PATH);
  uint32_t Base = (uint32_t)(FOUR_GIB - Image.size());
  FlashRead Read = [this](uint32_t Address, uint32_t Count) {
    Bytes Out;
    for (uint64_t At = Address; At < (uint64_t)Address + Count && At < FOUR_GIB; At++)
      Out.push_back(At >= Base ? Image[At - Base] : 0xFF);
    return Out;
  };
  // The TE modules of the image, by their names.
  std::map<std::string, FlashModule> Modules() const {
    std::map<std::string, FlashModule> Found;
    for (const FlashVolumeFound &Volume : FlashVolumesFind(Read, Base))
      for (const FlashModule &Module :
           FlashModulesInVolume(Read(Volume.Address, Volume.Length), Volume.Address))
        Found[SymbolModuleName(Module.Name)] = Module;
    return Found;
  }
};

// Line Number of a source file of the tree; "" past its end.
std::string SourceLine(const std::string &File, unsigned Number) {
  std::ifstream In(std::string(SOURCE_ROOT) + "/" + File);
  std::string Text;
  for (unsigned At = 1; At <= Number && std::getline(In, Text); At++)
    if (At == Number) return Text;
  return "";
}

class SymbolsTest : public testing::Test {
 protected:
  SymbolsTest() { Missing_ = Symbols_.PlaceFlash(Flash_.Read, Flash_.Base); }

  // Where the image has a module's symbol.
  uint32_t Address(const std::string &Module, const std::string &Name) {
    const FlashModule &Found = Modules_.at(Module);
    const ElfModule Elf = ElfLoad(std::string(MODULES_DIR) + "/" + Module + ".elf");
    for (const ElfSymbol &Symbol : Elf.Symbols)
      if (SymbolShortName(Symbol.Name.c_str()) == Name) return Found.ImageBase + Symbol.Value;
    ADD_FAILURE() << Module << " has no " << Name;
    return 0;
  }
  uint32_t Size(const std::string &Module, const std::string &Name) {
    return ElfLoad(std::string(MODULES_DIR) + "/" + Module + ".elf").Symbol(Name)->Size;
  }
  // Where the image builder's sections of a module end, from its image base.
  uint64_t ImageEnd(const std::string &Module) {
    const ElfModule Elf = ElfLoad(std::string(MODULES_DIR) + "/" + Module + ".elf");
    return ModuleImageSections(Elf).back()->End();
  }

  ImageFlash Flash_;
  std::map<std::string, FlashModule> Modules_ = Flash_.Modules();
  MachineSymbols Symbols_{{MODULES_DIR, SOURCE_ROOT}};
  std::vector<std::string> Missing_;
};

TEST_F(SymbolsTest, EveryModuleOfTheImageHasItsElfFile) {
  EXPECT_TRUE(Missing_.empty()) << Missing_.front();
  EXPECT_EQ(Symbols_.Placed(), Modules_.size());
  EXPECT_GE(Modules_.size(), 7u);
}

TEST_F(SymbolsTest, AddressesInWords) {
  const uint32_t Entry = Address("DxeIpl", "DxeIplEntry");
  const uint32_t HandOff = Address("DxeIpl", "DxeIplHandOff");
  const uint32_t Breakpoint = Address("PeiCore", "CpuBreakpoint");
  const uint32_t Check = Address("DemoConsumer", "DemoConsumerCheck");
  struct Case {
    const char *What;
    uint32_t At;
    bool Return;
    std::string Module, Function, File;
    // At a function's first byte, the line ends its signature, which names it.
    std::string Signature;
  };
  const Case Cases[] = {
      {"inside a function", Entry + 3, false, "DxeIpl", "DxeIplEntry",
       "modules/DxeIpl/DxeIpl.cc", ""},
      {"a function's first byte", Entry, false, "DxeIpl", "DxeIplEntry",
       "modules/DxeIpl/DxeIpl.cc", "DxeIplEntry("},
      {"the module's first function", HandOff, true, "DxeIpl", "DxeIplHandOff",
       "modules/DxeIpl/DxeIpl.cc", "DxeIplHandOff("},
      {"the core's breakpoint instruction", Breakpoint, false, "PeiCore", "CpuBreakpoint",
       "platform/ia32/Processor.cc", ""},
      {"a return address just past it", Breakpoint + Size("PeiCore", "CpuBreakpoint"), true,
       "PeiCore", "CpuBreakpoint", "platform/ia32/Processor.cc", ""},
      // The ELF file of the module below reaches past its image, over this one.
      {"a C++ function of the module above another", Check, false, "DemoConsumer",
       "DemoConsumerCheck", "modules/Demo/DemoConsumer.cc", "DemoConsumerCheck("},
  };
  for (const Case &C : Cases) {
    SCOPED_TRACE(C.What);
    std::optional<SymbolPlace> Place = Symbols_.Describe(C.At, C.Return);
    ASSERT_TRUE(Place);
    EXPECT_EQ(Place->Module, C.Module);
    EXPECT_EQ(Place->Address, C.At);
    EXPECT_EQ(Place->Offset, C.At - Modules_.at(C.Module).ImageBase);
    EXPECT_EQ(Place->Function, C.Function);
    EXPECT_EQ(Place->File, C.File) << "named from the top of the tree";
    EXPECT_NE(SourceLine(Place->File, Place->Line), "") << Place->Line << " is a line of it";
    if (!C.Signature.empty()) {
      std::string Signature;
      for (unsigned Line = std::max(Place->Line, 3u) - 2; Line <= Place->Line; Line++)
        Signature += SourceLine(Place->File, Line) + "\n";
      EXPECT_NE(Signature.find(C.Signature), std::string::npos) << Signature;
    }
    EXPECT_EQ(SymbolPlaceText(*Place),
              C.Function + " (" + C.File + ":" + std::to_string(Place->Line) + ")");
  }
  // A return address at a function's first byte follows a call at the end of the
  // code before it (nothing lies before the module's first function).
  ASSERT_LT(HandOff, Entry);
  std::optional<SymbolPlace> Returned = Symbols_.Describe(Entry, true);
  ASSERT_TRUE(Returned);
  EXPECT_NE(Returned->Function, "DxeIplEntry");
}

TEST_F(SymbolsTest, NothingOutsideTheModules) {
  uint32_t Highest = 0;
  std::string Last;
  for (const auto &[Name, Module] : Modules_)
    if (Module.ImageBase > Highest) Highest = Module.ImageBase, Last = Name;
  const uint64_t End = ImageEnd(Last);
  EXPECT_TRUE(Symbols_.Describe((uint32_t)(Highest + End - 1)));
  EXPECT_FALSE(Symbols_.Describe((uint32_t)(Highest + End))) << "past the last module";
  EXPECT_FALSE(Symbols_.Describe(0x00100000)) << "RAM";
  EXPECT_FALSE(Symbols_.Describe(0xFFFFFFF0)) << "the reset vector, not placed";
  // Linked at its own addresses, it is placed at 0.
  ASSERT_TRUE(Symbols_.Place("ResetVector", 0));
  std::optional<SymbolPlace> Reset = Symbols_.Describe(0xFFFFFFF0);
  ASSERT_TRUE(Reset);
  EXPECT_EQ(Reset->Module, "ResetVector");
  EXPECT_EQ(Reset->File.rfind("boards/q35/ResetVector/", 0), 0u) << Reset->File;
  EXPECT_FALSE(Symbols_.Place("NoSuchModule", 0));
}

TEST_F(SymbolsTest, AModuleWithoutDwarfOrWithoutSymbols) {
  const uint32_t Entry = Address("DxeIpl", "DxeIplEntry");
  const uint32_t Base = Modules_.at("DxeIpl").ImageBase;
  MachineSymbols NoDwarf({NO_DWARF_DIR, SOURCE_ROOT});
  ASSERT_TRUE(NoDwarf.Place("DxeIpl", Base));
  std::optional<SymbolPlace> Named = NoDwarf.Describe(Entry + 3);
  ASSERT_TRUE(Named);
  EXPECT_EQ(Named->Function, "DxeIplEntry") << "from the symbol table";
  EXPECT_EQ(Named->File, "");
  EXPECT_EQ(SymbolPlaceText(*Named), "DxeIplEntry");
  EXPECT_EQ(NoDwarf.Find("DxeIplEntry").size(), 1u);

  MachineSymbols Bare({NO_SYMBOLS_DIR, SOURCE_ROOT});
  ASSERT_TRUE(Bare.Place("DxeIpl", Base));
  std::optional<SymbolPlace> Unnamed = Bare.Describe(Entry + 3);
  ASSERT_TRUE(Unnamed) << "still inside the module";
  EXPECT_EQ(Unnamed->Function, "");
  char Text[64];
  std::snprintf(Text, sizeof Text, "DxeIpl+0x%X", Entry + 3 - Base);
  EXPECT_EQ(SymbolPlaceText(*Unnamed), Text);
  EXPECT_TRUE(Bare.Find("DxeIplEntry").empty());
}

// The firmware's back-trace line: the frame, the address, and the module, image
// base, offset from it, and the TE header's StrippedSize less 40. Base + offset is
// the address; adding the third number too lands elsewhere.
TEST_F(SymbolsTest, TheConsolesLinesReadBack) {
  const FlashModule &Core = Modules_.at("PeiCore");
  const uint32_t Breakpoint = Address("PeiCore", "CpuBreakpoint") + 1;  // after the INT 3
  const uint32_t Main = Address("PeiCore", "PeiCoreMain") + 0x20;
  const uint32_t Adjust = Core.TeAddress - Core.ImageBase;  // StrippedSize - 40
  ASSERT_NE(Adjust, 0u);
  auto Frame = [&](uint32_t FrameAt, uint32_t At) {
    char Line[128];
    std::snprintf(Line, sizeof Line, "0x%08x: 0x%08x PeiCore 0x%08x+0x%x+0x%x", FrameAt, At,
                  Core.ImageBase, At - Core.ImageBase, Adjust);
    return std::string(Line);
  };
  ConsoleSymbols Console(Symbols_);
  struct Case {
    std::string Line;
    std::optional<std::string> Function;  // nullopt: the line shows no address
  };
  char ImageAt[64];
  std::snprintf(ImageAt, sizeof ImageAt, "PeiCore 0x%08x+0x%x+0x%x", Core.ImageBase,
                Main - Core.ImageBase, Adjust);
  char Dump[80];
  std::snprintf(Dump, sizeof Dump, "CS  =     0x0010 EIP = 0x%08x  EC = 0x00000000", Breakpoint);
  const Case Cases[] = {
      {Dump, "CpuBreakpoint"},  // the register dump's first line names EIP
      {"======================================================================", std::nullopt},
      {Frame(0x0083e888, Breakpoint), "CpuBreakpoint"},
      {Frame(0x0083e8a8, Main), "PeiCoreMain"},
      {"0x0083fff8: 0xfffff0bc", ""},  // no image there, says the firmware
      {"EBP = 0x0083e888", std::nullopt},
      {ImageAt, "PeiCoreMain"},
      {"> imageat(fffc0157)", std::nullopt},
  };
  for (const Case &C : Cases) {
    SCOPED_TRACE(C.Line);
    std::optional<ConsoleSymbol> Got = Console.Line(C.Line);
    ASSERT_EQ(Got.has_value(), C.Function.has_value());
    if (!Got) continue;
    EXPECT_EQ(Got->Place ? Got->Place->Function : "", *C.Function);
    if (Got->Place) {
      EXPECT_EQ(Console.Note(*Got), SymbolPlaceText(*Got->Place));
    }
  }
  std::optional<SymbolPlace> Beyond = Symbols_.Describe(Breakpoint + Adjust);
  EXPECT_TRUE(!Beyond || Beyond->Function != "CpuBreakpoint") << "the third number misleads";
}

TEST_F(SymbolsTest, AModuleTheFirmwareNamesWithoutItsElfFileIsSaidOnce) {
  MachineSymbols Empty({"/nonexistent", SOURCE_ROOT});
  ConsoleSymbols Console(Empty);
  const std::string Line = "0x0083e888: 0xfffcfef1 PeiCore 0xfffbfd40+0x101b1+0x324";
  std::optional<ConsoleSymbol> First = Console.Line(Line);
  ASSERT_TRUE(First);
  EXPECT_EQ(First->Shown.Address, 0xfffcfef1u);
  EXPECT_EQ(First->Shown.ImageBase, 0xfffbfd40u);
  EXPECT_FALSE(First->Place);
  EXPECT_EQ(Console.Note(*First), "no symbols: PeiCore.elf is not in /nonexistent");
  EXPECT_EQ(Console.Note(*Console.Line(Line)), "");
  EXPECT_EQ(Console.Note(*Console.Line("Unknown 0x00100000+0x10")), "")
      << "the firmware's word for an image without a name";
}

TEST_F(SymbolsTest, NamesToAddresses) {
  std::vector<SymbolMatch> Entry = Symbols_.Find("DxeIplEntry");
  ASSERT_EQ(Entry.size(), 1u);
  EXPECT_EQ(Entry[0].Module, "DxeIpl");
  EXPECT_EQ(Entry[0].Address, Address("DxeIpl", "DxeIplEntry"));
  // A C++ function by the name in its source.
  ASSERT_EQ(Symbols_.Find("DemoConsumerCheck").size(), 1u);
  EXPECT_EQ(Symbols_.Find("DemoConsumerCheck")[0].Module, "DemoConsumer");
  // Every module links its own copy of the support library.
  EXPECT_GE(Symbols_.Find("CopyMem").size(), 2u);
  ASSERT_EQ(Symbols_.Find("DxeIpl:CopyMem").size(), 1u);
  EXPECT_EQ(Symbols_.Find("DxeIpl:CopyMem")[0].Module, "DxeIpl");
  EXPECT_TRUE(Symbols_.Find("NoSuchFunction").empty());
  EXPECT_TRUE(Symbols_.Find("PeiCore:DxeIplEntry").empty());
}

// The image's file stands for the machine's flash only when the machine shows the
// same headers: a rebuilt image booted elsewhere has moved its modules.
TEST_F(SymbolsTest, AnImageFilePlacesTheModulesOfAMachineThatRunsIt) {
  MachineSymbols Same({MODULES_DIR, SOURCE_ROOT});
  std::optional<std::vector<std::string>> Placed =
      FlashSymbolsPlaceImage(Same, Flash_.Image, Flash_.Read);
  ASSERT_TRUE(Placed);
  EXPECT_TRUE(Placed->empty());
  EXPECT_EQ(Same.Placed(), Modules_.size());

  Bytes Other = Flash_.Image;
  Other[Modules_.at("DxeIpl").TeAddress - Flash_.Base + 8] ^= 1;  // its entry point moved
  MachineSymbols Elsewhere({MODULES_DIR, SOURCE_ROOT});
  EXPECT_FALSE(FlashSymbolsPlaceImage(Elsewhere, Flash_.Image, FlashImageRead(Other)));
  EXPECT_EQ(Elsewhere.Placed(), 0u);
}

}  // namespace
}  // namespace peihost
