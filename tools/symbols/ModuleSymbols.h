// One module's symbols and source lines, from its ELF file through elfutils' libdw:
// the function an address lies in (the innermost, when the compiler expanded one
// function into another), the source line, and the addresses a name stands for.
// Addresses here are the ELF file's own: a module linked at 0 (every TE module)
// counts from its image base, the reset vector from 0.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace peihost {

struct ModuleLookup {
  std::string Function;  // "" when no symbol covers the address
  std::string File;      // as the compiler recorded it; "" without line information
  unsigned Line = 0;
  std::string InlinedIn;  // the function Function was expanded into, if it was
};

struct ModuleSymbol {
  std::string Name;  // the function or object's name, without parameters
  uint32_t Address = 0;
  uint32_t Size = 0;
};

class ModuleSymbols {
 public:
  // A ToolError naming Path when it is no ELF file that libdw can read.
  explicit ModuleSymbols(const std::string &Path);
  ~ModuleSymbols();
  ModuleSymbols(const ModuleSymbols &) = delete;
  ModuleSymbols &operator=(const ModuleSymbols &) = delete;

  // Nullopt for an address outside the module's loadable segments.
  std::optional<ModuleLookup> Lookup(uint32_t Address) const;
  // The module's defined functions and objects.
  const std::vector<ModuleSymbol> &Symbols() const { return Symbols_; }
  // The loadable extent, [Low, High).
  uint64_t Low() const { return Low_; }
  uint64_t High() const { return High_; }
  bool HasDwarf() const { return HasDwarf_; }

 private:
  struct Library;
  std::unique_ptr<Library> Dw_;
  std::vector<ModuleSymbol> Symbols_;
  uint64_t Low_ = 0, High_ = 0;
  bool HasDwarf_ = false;
};

// A linker's name as a person reads it: demangled, without its parameters and
// without "(anonymous namespace)::".
std::string SymbolShortName(const char *LinkerName);

}  // namespace peihost
