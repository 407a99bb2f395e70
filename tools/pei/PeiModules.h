// The modules of the stopped machine with their symbols, for a person's words:
// which module (and function) an address lies in, and where a named function is.
// Each module is an image executing in place at Base; its ELF file, when at hand,
// gives the symbols (modules are linked at address 0).
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "tools/image/module/Elf.h"

namespace peihost {

struct PeiModule {
  std::string Name;     // the ELF file's name ("DxeIpl.elf")
  std::string ElfPath;  // empty when there is none
  uint32_t Base = 0;    // where the module's address 0 lies
  uint32_t Size = 0;    // its extent from Base; 0 takes the ELF file's loaded extent
  // The first byte the image holds (a TE image's header): what lies between Base
  // and it was stripped and may be the module before it; 0 takes Base.
  uint32_t Start = 0;
};

class PeiModules {
 public:
  // Loads the module's symbols from its ELF file; a file that is missing or does
  // not read leaves the module without symbols.
  void Add(PeiModule Module);
  bool Empty() const { return Modules_.empty(); }
  const PeiModule *Holding(uint32_t Address) const;
  const PeiModule *Named(const std::string &Name) const;  // "DxeIpl" or "DxeIpl.elf"
  // The address of a function or object: "Name", or "Module:Name" for one module's.
  std::optional<uint32_t> Symbol(const std::string &Name) const;
  // "DxeIpl.elf:DxeIplHandOff+0x12", "DxeIpl.elf+0x2c4", or "" outside every module.
  std::string Describe(uint32_t Address) const;

 private:
  struct Entry {
    PeiModule Module;
    std::vector<ElfSymbol> Symbols;
  };
  const Entry *Find(uint32_t Address) const;
  std::vector<Entry> Modules_;
};

}  // namespace peihost
