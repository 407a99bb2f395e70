#include "tools/pei/PeiModules.h"

#include <cxxabi.h>

#include <algorithm>
#include <cstdlib>

#include "tools/base/HexText.h"
#include "tools/base/ToolError.h"

namespace peihost {

namespace {

constexpr const char *ELF_SUFFIX = ".elf";

bool Defined(const ElfSymbol &Symbol) {
  return Symbol.SectionIndex != SHN_UNDEF && Symbol.SectionIndex < SHN_LORESERVE &&
         !Symbol.Name.empty();
}

std::string WithoutSuffix(const std::string &Name) {
  const std::string Suffix = ELF_SUFFIX;
  return Name.size() > Suffix.size() &&
                 Name.compare(Name.size() - Suffix.size(), Suffix.size(), Suffix) == 0
             ? Name.substr(0, Name.size() - Suffix.size())
             : Name;
}

// A C++ name as the source spells it; a C name as it is.
std::string Demangled(const std::string &Name) {
  int Status = 0;
  char *Plain = abi::__cxa_demangle(Name.c_str(), nullptr, nullptr, &Status);
  if (Status != 0 || !Plain) return Name;
  std::string Text = Plain;
  std::free(Plain);
  return Text;
}

}  // namespace

void PeiModules::Add(PeiModule Module) {
  Entry Added{std::move(Module), {}};
  if (!Added.Module.ElfPath.empty()) {
    try {
      ElfModule Elf = ElfLoad(Added.Module.ElfPath);
      uint64_t End = 0;
      for (const ElfSection &Section : Elf.Sections)
        if (Section.Loaded()) End = std::max<uint64_t>(End, Section.End());
      if (Added.Module.Size == 0) Added.Module.Size = (uint32_t)End;
      for (ElfSymbol &Symbol : Elf.Symbols)
        if (Defined(Symbol)) Added.Symbols.push_back(std::move(Symbol));
    } catch (const ToolError &) {
      Added.Module.ElfPath.clear();
    }
  }
  Modules_.push_back(std::move(Added));
}

// An ELF file's extent can reach past the image made of it (sections the image
// leaves out), and a TE image's base lies before its first byte: of the modules
// whose bytes hold the address, the nearest base wins.
const PeiModules::Entry *PeiModules::Find(uint32_t Address) const {
  const Entry *Best = nullptr;
  for (const Entry &Known : Modules_)
    if (Address >= std::max(Known.Module.Base, Known.Module.Start) &&
        Address - Known.Module.Base < Known.Module.Size &&
        (!Best || Known.Module.Base > Best->Module.Base))
      Best = &Known;
  return Best;
}

const PeiModule *PeiModules::Holding(uint32_t Address) const {
  const Entry *Found = Find(Address);
  return Found ? &Found->Module : nullptr;
}

const PeiModule *PeiModules::Named(const std::string &Name) const {
  for (const Entry &Known : Modules_)
    if (Known.Module.Name == Name || WithoutSuffix(Known.Module.Name) == Name) return &Known.Module;
  return nullptr;
}

std::optional<uint32_t> PeiModules::Symbol(const std::string &Name) const {
  const size_t Colon = Name.find(':');
  const std::string Module = Colon == std::string::npos ? "" : Name.substr(0, Colon);
  const std::string Wanted = Colon == std::string::npos ? Name : Name.substr(Colon + 1);
  for (const Entry &Known : Modules_) {
    if (!Module.empty() && Known.Module.Name != Module &&
        WithoutSuffix(Known.Module.Name) != Module)
      continue;
    for (const ElfSymbol &Symbol : Known.Symbols)
      if (Symbol.Name == Wanted) return Known.Module.Base + Symbol.Value;
  }
  return std::nullopt;
}

// The symbol whose extent holds the address, or a label right at it.
std::string PeiModules::Describe(uint32_t Address) const {
  const Entry *Known = Find(Address);
  if (!Known) return "";
  const uint32_t Offset = Address - Known->Module.Base;
  for (const ElfSymbol &Symbol : Known->Symbols) {
    if (Symbol.Value > Offset || (Offset - Symbol.Value >= Symbol.Size && Symbol.Value != Offset))
      continue;
    const uint32_t Into = Offset - Symbol.Value;
    return Known->Module.Name + ":" + Demangled(Symbol.Name) + (Into ? "+" + HexText(Into) : "");
  }
  return Known->Module.Name + "+" + HexText(Offset);
}

}  // namespace peihost
