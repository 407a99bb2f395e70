#include "tools/symbols/ConsoleSymbols.h"

namespace peihost {

std::optional<ConsoleSymbol> ConsoleSymbols::Line(std::string_view Text) {
  std::optional<ConsoleAddress> Shown = ConsoleAddressParse(Text);
  const bool Return = Shown && Shown->Frame && LastWasFrame_;
  LastWasFrame_ = Shown && Shown->Frame;
  if (!Shown) return std::nullopt;
  ConsoleSymbol Symbol;
  Symbol.Shown = *Shown;
  if (!Shown->Module.empty() && !Symbols_.Place(Shown->Module, Shown->ImageBase))
    Symbol.NoElfFile = true;
  Symbol.Place = Symbols_.Describe(Shown->Address, Return);
  return Symbol;
}

std::string ConsoleSymbols::Note(const ConsoleSymbol &Symbol) {
  if (Symbol.Place && !Symbol.Place->Function.empty()) return SymbolPlaceText(*Symbol.Place);
  // "Unknown" is the firmware's word for an image without a name, and a GUID
  // names no file here either.
  const std::string &Module = Symbol.Shown.Module;
  if (!Symbol.NoElfFile || Module == "Unknown" || Module.find('-') != std::string::npos ||
      !Told_.insert(Module).second)
    return "";
  return "no symbols: " + Module + ".elf is not in " + Symbols_.Sources().ModulesDir;
}

}  // namespace peihost
