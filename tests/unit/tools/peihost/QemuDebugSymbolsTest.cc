// peihost debug on the real image in QEMU, by the names in the sources: a
// breakpoint on a function by name stops there and says so in words, bt names the
// stopped code's callers with lines of the tree, read at a symbol reads the bytes
// its ELF file holds there, and a name every module has is refused with the
// modules named; at the prompt in tmux, a line typed comes back with up-arrow and
// is edited before it runs again.
#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <sstream>

#include "TmuxTerminal.h"
#include "tests/helpers/PeihostProcess.h"
#include "tools/base/FileIo.h"
#include "tools/image/module/Elf.h"
#include "tools/symbols/MachineSymbols.h"
#include "tools/symbols/ModuleSymbols.h"

namespace peihost {
namespace {

using std::chrono::seconds;

bool QemuInstalled() { return system("command -v " PEI_QEMU " >/dev/null") == 0; }

// Where the real image has a module's symbol, and the module's ELF file.
struct ImageSymbol {
  uint32_t Address = 0;
  ElfModule Elf;
  const ElfSymbol *Symbol = nullptr;
};

ImageSymbol Find(const std::string &Module, const std::string &Name) {
  const Bytes Image = FileRead(Q35_IMAGE_PATH);
  const uint32_t Low = (uint32_t)(0x100000000ull - Image.size());
  const FlashRead Read = FlashImageRead(Image);
  ImageSymbol Found;
  Found.Elf = ElfLoad(std::string(MODULES_DIR) + "/" + Module + ".elf");
  for (const FlashVolumeFound &Volume : FlashVolumesFind(Read, Low))
    for (const FlashModule &Placed :
         FlashModulesInVolume(Read(Volume.Address, Volume.Length), Volume.Address))
      if (Placed.Name == Module + ".elf")
        for (const ElfSymbol &Each : Found.Elf.Symbols)
          if (SymbolShortName(Each.Name.c_str()) == Name) {
            Found.Symbol = &Each;
            Found.Address = Placed.ImageBase + Each.Value;
          }
  if (!Found.Symbol) ADD_FAILURE() << Module << ":" << Name << " is not in the image";
  return Found;
}

// "0x%08X" as peihost prints it.
std::string Hex8(uint32_t Value) {
  char Text[16];
  std::snprintf(Text, sizeof Text, "0x%08X", Value);
  return Text;
}

unsigned SourceLines(const std::string &File) {
  std::ifstream In(std::string(PEI_SOURCE_DIR) + "/" + File);
  unsigned Lines = 0;
  for (std::string Line; std::getline(In, Line);) Lines++;
  return Lines;
}

// The first Count bytes of a symbol's function as read prints them, "%02x " each,
// from its ELF file (no fix-up falls among them).
std::string ElfBytes(const ImageSymbol &Found, uint32_t From, uint32_t Count) {
  const ElfSection *Text = Found.Elf.Section(".text");
  std::string Out;
  for (uint32_t At = From; At < From + Count; At++) {
    char Byte[4];
    std::snprintf(Byte, sizeof Byte, "%02x ",
                  Text->Data.at(Found.Symbol->Value - Text->Address + At));
    Out += Byte;
  }
  return Out;
}

TEST(PeihostDebugSymbols, ABreakpointByNameStopsThereAndBtNamesTheCallers) {
  if (!QemuInstalled()) GTEST_SKIP() << PEI_QEMU << " is not installed";
  const ImageSymbol Entry = Find("DxeIpl", "DxeIplEntry");
  PeihostProcess Debug = PeihostProcess::WithFiles(
      {"debug", "--image", Q35_IMAGE_PATH, "attach", ";", "break", "DxeIplEntry", ";", "continue",
       ";", "bt", ";", "delete", "DxeIplEntry", ";", "continue"});
  ASSERT_EQ(Debug.Wait(seconds(120)), std::optional<int>(0)) << Debug.Errors();
  const std::string Out = Debug.Output();
  std::smatch Match;
  ASSERT_TRUE(std::regex_search(
      Out, Match,
      std::regex("\\nstopped: hardware breakpoint at DxeIplEntry \\((modules/DxeIpl/DxeIpl.cc):"
                 "([0-9]+)\\); slot 0, vector 1, EIP (0x[0-9A-F]{8})\\n")))
      << Out;
  EXPECT_EQ(Match[3].str(), Hex8(Entry.Address)) << "the function's first byte";
  EXPECT_GE(SourceLines(Match[1]), std::stoul(Match[2]));
  EXPECT_NE(Out.find("breakpoint at " + Hex8(Entry.Address) + ", DxeIplEntry ("), std::string::npos)
      << Out;

  // The frames: the stopped function, its caller from the stack (its frame is not
  // made yet), then the EBP chain; every one named with a line of the tree.
  const std::regex Frame(
      "#([0-9]+) +(0x[0-9A-F]{8})  ([A-Za-z_0-9]+) \\(([^:()]+):([0-9]+)[^)]*\\)"
      "  \\[(EBP|frame|on the stack)[^\\]]*\\]");
  std::vector<std::string> Functions;
  std::istringstream Lines(Out);
  for (std::string Line; std::getline(Lines, Line);) {
    if (Line.rfind("#", 0) != 0) continue;
    ASSERT_TRUE(std::regex_match(Line, Match, Frame)) << Line;
    EXPECT_EQ(std::stoul(Match[1]), Functions.size());
    EXPECT_GE(SourceLines(Match[4]), std::stoul(Match[5])) << Line;
    Functions.push_back(Match[3]);
  }
  ASSERT_GE(Functions.size(), 3u) << Out;
  EXPECT_EQ(Functions[0], "DxeIplEntry");
  EXPECT_EQ(Functions[1], "DispatchCurrentPeim") << "the dispatcher calls the PEIM";
  EXPECT_NE(std::find(Functions.begin(), Functions.end(), "PeiCoreMain"), Functions.end()) << Out;
  EXPECT_NE(Debug.Errors().find("the firmware reached the DXE IPL hand-off"), std::string::npos)
      << "deleted by name, the breakpoint lets the boot end";
  // The console's own back-trace of the first stop, shown before the script ran.
  EXPECT_TRUE(std::regex_search(
      Debug.Errors(), std::regex("\\n0x[0-9a-f]{8}: 0x[0-9a-f]{8} PeiCore 0x[0-9a-f+x]+  # "
                                 "CpuBreakpoint \\(platform/ia32/Processor.cc:[0-9]+\\)\\n")))
      << Debug.Errors();
}

TEST(PeihostDebugSymbols, ReadAtASymbolReadsTheBytesItsElfFileHolds) {
  if (!QemuInstalled()) GTEST_SKIP() << PEI_QEMU << " is not installed";
  const ImageSymbol Check = Find("DemoConsumer", "DemoConsumerCheck");
  ASSERT_TRUE(Check.Symbol);
  ASSERT_TRUE(Check.Elf.Section(".text"));
  for (const ElfRelocation &Fixup : Check.Elf.Relocations)
    ASSERT_FALSE(Fixup.Offset + 4 > Check.Symbol->Value && Fixup.Offset < Check.Symbol->Value + 16)
        << "a fix-up in the bytes compared: the image's differ from the ELF file's";
  const std::string Bytes16 = ElfBytes(Check, 0, 16);
  PeihostProcess Debug = PeihostProcess::WithFiles(
      {"debug", "--image", Q35_IMAGE_PATH, "read", "DemoConsumerCheck", "16", ";", "read",
       "DemoConsumer:DemoConsumerCheck+8", "4", ";", "symbol", "DemoConsumerCheck"});
  ASSERT_EQ(Debug.Wait(seconds(60)), std::optional<int>(0)) << Debug.Errors();
  const std::string Out = Debug.Output();
  EXPECT_NE(Out.find(Hex8(Check.Address) + ": " + Bytes16), std::string::npos) << Bytes16 << "\n"
                                                                               << Out;
  EXPECT_NE(Out.find(Hex8(Check.Address + 8) + ": " + Bytes16.substr(24, 12)), std::string::npos)
      << Out;
  EXPECT_NE(Out.find("DemoConsumerCheck is " + Hex8(Check.Address) +
                     ", DemoConsumerCheck (modules/Demo/DemoConsumer.cc:"),
            std::string::npos)
      << Out;
}

TEST(PeihostDebugSymbols, ANameOfManyModulesOrOfNoneIsRefused) {
  if (!QemuInstalled()) GTEST_SKIP() << PEI_QEMU << " is not installed";
  struct Case {
    const char *Name;
    std::vector<std::string> Said;
  };
  const Case Cases[] = {
      {"CopyMem",
       {"'CopyMem' is in more than one module; name one: ", "PeiCore:CopyMem 0x",
        "DxeIpl:CopyMem 0x"}},
      {"NoSuchFunction", {"no symbol 'NoSuchFunction' in the machine's modules"}},
  };
  for (const Case &C : Cases) {
    PeihostProcess Debug =
        PeihostProcess::WithFiles({"debug", "--image", Q35_IMAGE_PATH, "break", C.Name});
    EXPECT_EQ(Debug.Wait(seconds(60)), std::optional<int>(1)) << C.Name << Debug.Errors();
    for (const std::string &Part : C.Said)
      EXPECT_NE(Debug.Errors().find(Part), std::string::npos) << Part << "\n" << Debug.Errors();
  }
}

TEST(PeihostDebugSymbols, ThePromptEditsAndRecallsTheLinesTyped) {
  if (!QemuInstalled()) GTEST_SKIP() << PEI_QEMU << " is not installed";
  if (!TmuxTerminal::Installed()) GTEST_SKIP() << "tmux is not installed";
  const ImageSymbol Check = Find("DemoConsumer", "DemoConsumerCheck");
  ASSERT_TRUE(Check.Symbol);
  TmuxTerminal Terminal({PEIHOST_BINARY, "debug", "--image", Q35_IMAGE_PATH});
  ASSERT_TRUE(Terminal.WaitForScreen("(peihost) ", seconds(60))) << Terminal.Screen();
  Terminal.TypeLine("read DemoConsumerCheck 16");
  ASSERT_TRUE(
      Terminal.WaitForScreen(Hex8(Check.Address) + ": " + ElfBytes(Check, 0, 16), seconds(20)))
      << Terminal.Screen();
  // Up brings the line back; two Backspaces and a 4 make it read four bytes.
  Terminal.Keys({"Up"});
  ASSERT_TRUE(Terminal.WaitForScreen("(peihost) read DemoConsumerCheck 16", seconds(10), 2))
      << Terminal.Screen();
  Terminal.Keys({"BSpace", "BSpace"});
  Terminal.TypeLine("4");
  // Four bytes, then the blanks of the twelve not read.
  ASSERT_TRUE(Terminal.WaitForScreen(Hex8(Check.Address) + ": " + ElfBytes(Check, 0, 4) + "   ",
                                     seconds(10)))
      << Terminal.Screen();
  // Up again, then two to the left, to insert before the count: +8.
  Terminal.Keys({"Up", "Left", "Left"});
  Terminal.TypeLine("+8");
  ASSERT_TRUE(Terminal.WaitForScreen(Hex8(Check.Address + 8) + ": " + ElfBytes(Check, 8, 4) + "   ",
                                     seconds(10)))
      << Terminal.Screen();
  EXPECT_TRUE(Terminal.WaitForScreen("(peihost) read DemoConsumerCheck+8 4", seconds(1)));
  Terminal.TypeLine("quit");
  EXPECT_EQ(Terminal.Wait(seconds(30)), std::optional<int>(0)) << Terminal.Screen();
}

}  // namespace
}  // namespace peihost
