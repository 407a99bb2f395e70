// The addresses the console prints, read back from its text: a back-trace frame
// ("0x0083e888: 0xfffcfef1 PeiCore 0xfffbfd40+0x101b1+0x324", the frame, the
// address, and the module the firmware found it in) and imageat's answer (the
// module part alone). The firmware's three numbers are the module's image base,
// the address's offset from it (the address in the module's ELF file, which a
// module linked at 0 has), and the TE header's StrippedSize less its 40 bytes,
// which locates nothing in the ELF file: base + offset is the address.
//
// ConsoleSymbols follows the text a line at a time and says where each such
// address lies, for the host's side of the screen. A frame right after another
// holds a return address; the first of a run holds where the machine stopped.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "tools/symbols/MachineSymbols.h"

namespace peihost {

struct ConsoleAddress {
  uint32_t Address = 0;
  bool Frame = false;      // a back-trace line, not imageat's
  std::string Module;      // as the firmware named it; "" when it named none
  uint32_t ImageBase = 0;  // the first of the firmware's numbers
};

// The address one line of console text (without its line feed) shows.
std::optional<ConsoleAddress> ConsoleAddressParse(std::string_view Line);

struct ConsoleSymbol {
  ConsoleAddress Shown;
  std::optional<SymbolPlace> Place;
  // The firmware named a module whose ELF file is not in the modules folder.
  bool NoElfFile = false;
};

class ConsoleSymbols {
 public:
  explicit ConsoleSymbols(MachineSymbols &Symbols) : Symbols_(Symbols) {}

  // For each whole line of console text in turn: the address it shows and where
  // that lies; nullopt for a line that shows none.
  std::optional<ConsoleSymbol> Line(std::string_view Text);
  // What the host adds after the line on the screen: "CpuBreakpoint
  // (platform/ia32/Processor.cc:71)", or why there is nothing to add (said once a
  // module); "" for nothing.
  std::string Note(const ConsoleSymbol &Symbol);

 private:
  MachineSymbols &Symbols_;
  bool LastWasFrame_ = false;
  std::set<std::string> Told_;  // modules whose missing ELF file was named
};

// What the host writes after a line of the firmware's, on the same screen line.
constexpr const char CONSOLE_NOTE_MARK[] = "  # ";

}  // namespace peihost
