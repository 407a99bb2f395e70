// The modules of the machine, each where its image lies, with its symbols from the
// ELF file the image was made of (in the build's modules folder, named by the
// module's CodeView record): an address in words, and the addresses a name stands
// for. A module is placed when the firmware names it with its image base (the
// console's address annotation) or when the flash is read.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "tools/image/inspect/FlashModules.h"
#include "tools/symbols/ModuleSymbols.h"
#include "tools/symbols/SymbolPlace.h"

namespace peihost {

struct SymbolSources {
  std::string ModulesDir;  // holds Name.elf for the module the firmware names Name
  std::string SourceRoot;  // source files below it are named relative to it
};

struct SymbolMatch {
  std::string Module;
  std::string Name;
  uint32_t Address = 0;
  uint32_t Size = 0;
};

class MachineSymbols {
 public:
  explicit MachineSymbols(SymbolSources Sources);
  ~MachineSymbols();

  const SymbolSources &Sources() const { return Sources_; }

  // The module that the firmware names Name (its CodeView name without folder and
  // extension, "PeiCore") has its image base at Base; a module linked at its
  // absolute addresses (the reset vector) at 0. False when the modules folder has
  // no readable Name.elf.
  bool Place(const std::string &Name, uint32_t Base);
  // Every TE module of the volumes in [Low, 4 GiB) that Read finds; returns the
  // names of those whose ELF file is missing.
  std::vector<std::string> PlaceFlash(const FlashRead &Read, uint32_t Low);
  size_t Placed() const { return Placed_.size(); }

  // Where Address lies, in a module placed so far; nullopt outside all of them. A
  // ReturnAddress follows a call: the function and line are those of the call.
  std::optional<SymbolPlace> Describe(uint32_t Address, bool ReturnAddress = false) const;

  // The placed modules' functions and objects named Name, or Module:Name for one
  // module's.
  std::vector<SymbolMatch> Find(const std::string &Name) const;

 private:
  struct Module;
  Module *Load(const std::string &Name);

  SymbolSources Sources_;
  std::map<std::string, std::unique_ptr<Module>> Loaded_;
  std::set<std::string> Missing_;
  std::vector<std::pair<uint32_t, Module *>> Placed_;  // image base, module
};

// The name the firmware prints for a CodeView file name: without folder and
// extension ("PeiCore.elf" is PeiCore).
std::string SymbolModuleName(const std::string &CodeViewName);

}  // namespace peihost
