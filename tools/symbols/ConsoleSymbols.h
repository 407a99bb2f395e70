// ConsoleSymbols follows the console's text a line at a time and says where each
// address a line shows (ConsoleAddressParse) lies, for the host's side of the
// screen. A frame right after another holds a return address; the first of a run
// holds where the machine stopped.
#pragma once

#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "tools/symbols/ConsoleAddress.h"
#include "tools/symbols/MachineSymbols.h"

namespace peihost {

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
