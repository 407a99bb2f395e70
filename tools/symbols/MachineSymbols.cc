/*
 * Keeps the modules loaded from ELF files and the base address each one is placed at, and
 * translates between machine addresses and symbols. Placing a module loads its file on first use
 * and records its base; Describe and Find then search the placed modules only, so an address or
 * name is not found until its module has been placed. Loaded_ owns the modules, while Placed_
 * holds plain pointers to them, so an entry must not leave Loaded_ while it is placed.
 */
#include "tools/symbols/MachineSymbols.h"

#include <algorithm>

#include "tools/base/ToolError.h"
#include "tools/image/module/ModuleSections.h"

namespace peihost {

namespace {

constexpr const char *ELF_SUFFIX = ".elf";

// With the root /src, /src/a/b.cc becomes a/b.cc, but /srcold/b.cc stays whole because no slash
// follows the root.
std::string RelativeToRoot(const std::string &File, const std::string &Root) {
  if (Root.empty() || File.size() <= Root.size() || File.compare(0, Root.size(), Root) != 0)
    return File;
  if (Root.back() == '/') return File.substr(Root.size());
  return File[Root.size()] == '/' ? File.substr(Root.size() + 1) : File;
}

}  // namespace

struct MachineSymbols::Module {
  std::string Name;
  ModuleSymbols Symbols;
  // What of it lies in flash, in its ELF file's addresses: the sections the image
  // builder takes. The dynamic-linking sections after them are not in the image,
  // and the next module may lie there.
  uint64_t Low = 0, High = 0;
  // The extent starts as the loadable segments and is narrowed when the sections can be read. A
  // ToolError from the Symbols member is not caught here: it leaves the constructor and makes Load
  // count the module as missing.
  Module(std::string Name, const std::string &Path) : Name(std::move(Name)), Symbols(Path) {
    Low = Symbols.Low();
    High = Symbols.High();
    try {
      const ElfModule Elf = ElfLoad(Path);
      const std::vector<const ElfSection *> Image = ModuleImageSections(Elf);
      if (!Image.empty()) {
        // Taking the first and last section as the bounds relies on the list being in address
        // order.
        Low = Image.front()->Address;
        High = Image.back()->End();
      }
    } catch (const ToolError &) {
      // a module the image builder would refuse: its loadable segments count
    }
  }
};

// The folder goes first, so that a dot in a folder's name is not taken for the extension:
// out.d/PeiCore gives PeiCore. Only the last extension is cut.
std::string SymbolModuleName(const std::string &CodeViewName) {
  const size_t Slash = CodeViewName.find_last_of("/\\");
  std::string Name = Slash == std::string::npos ? CodeViewName : CodeViewName.substr(Slash + 1);
  const size_t Dot = Name.rfind('.');
  if (Dot != std::string::npos) Name.resize(Dot);
  return Name;
}

MachineSymbols::MachineSymbols(SymbolSources Sources) : Sources_(std::move(Sources)) {}
// Defined here, where Module is a complete type, because the unique_ptrs in Loaded_ need that to
// delete it.
MachineSymbols::~MachineSymbols() = default;

// Both outcomes are remembered: a loaded module is reused, and a name that failed is not tried
// again, even if its file appears later. A name with a slash is refused, since it would lead out
// of the folder's own entries.
MachineSymbols::Module *MachineSymbols::Load(const std::string &Name) {
  auto Found = Loaded_.find(Name);
  if (Found != Loaded_.end()) return Found->second.get();
  if (Name.empty() || Missing_.count(Name) || Name.find('/') != std::string::npos) return nullptr;
  try {
    auto Loading = std::make_unique<Module>(Name, Sources_.ModulesDir + "/" + Name + ELF_SUFFIX);
    return (Loaded_[Name] = std::move(Loading)).get();
  } catch (const ToolError &) {
    Missing_.insert(Name);
    return nullptr;
  }
}

bool MachineSymbols::Place(const std::string &Name, uint32_t Base) {
  Module *Loaded = Load(Name);
  if (!Loaded) return false;
  // A module has at most one entry, so placing it again moves it and its old addresses no longer
  // resolve to it.
  auto Same = std::find_if(Placed_.begin(), Placed_.end(),
                           [&](const auto &Placed) { return Placed.second == Loaded; });
  // A module executes in place: a new base is a new image (a rebuilt one booted).
  if (Same != Placed_.end())
    Same->first = Base;
  else
    Placed_.push_back({Base, Loaded});
  return true;
}

std::vector<std::string> MachineSymbols::PlaceFlash(const FlashRead &Read, uint32_t Low) {
  std::vector<std::string> Missing;
  for (const FlashVolumeFound &Volume : FlashVolumesFind(Read, Low))
    for (const FlashModule &Found :
         FlashModulesInVolume(Read(Volume.Address, Volume.Length), Volume.Address)) {
      const std::string Name = SymbolModuleName(Found.Name);
      if (!Place(Name, Found.ImageBase)) Missing.push_back(Name.empty() ? "(no name)" : Name);
    }
  return Missing;
}

std::optional<SymbolPlace> MachineSymbols::Describe(uint32_t Address, bool ReturnAddress) const {
  for (const auto &[Base, Placed] : Placed_) {
    // The subtraction wraps when Address is below Base; the next line tests for that before it
    // uses Offset.
    const uint64_t Offset = (uint64_t)Address - Base;
    if (Address < Base || Offset < Placed->Low || Offset >= Placed->High) continue;
    // The call that a return address follows ends just before it.
    const uint32_t Asked = (uint32_t)Offset - (ReturnAddress && Offset > Placed->Low);
    // A return address at offset 0x120 is looked up as 0x11F, inside the call. One at the module's
    // very start is not moved, as it would fall outside.
    std::optional<ModuleLookup> Found = Placed->Symbols.Lookup(Asked);
    if (!Found) continue;
    SymbolPlace Place;
    Place.Module = Placed->Name;
    Place.Address = Address;
    // The result keeps the address and offset as given, without the step back used for the lookup.
    Place.Offset = (uint32_t)Offset;
    Place.Function = Found->Function;
    Place.File = RelativeToRoot(Found->File, Sources_.SourceRoot);
    Place.Line = Found->Line;
    Place.InlinedIn = Found->InlinedIn;
    return Place;
  }
  return std::nullopt;
}

std::vector<SymbolMatch> MachineSymbols::Find(const std::string &Name) const {
  // PeiCore:Main searches one module for Main; without a colon, every placed module is searched
  // and may add matches.
  const size_t Colon = Name.find(':');
  const std::string Module = Colon == std::string::npos ? "" : Name.substr(0, Colon);
  const std::string Symbol = Colon == std::string::npos ? Name : Name.substr(Colon + 1);
  std::vector<SymbolMatch> Matches;
  for (const auto &[Base, Placed] : Placed_) {
    if (!Module.empty() && Placed->Name != Module) continue;
    for (const ModuleSymbol &Each : Placed->Symbols.Symbols()) {
      // Symbol addresses count from the image base, so 0x1B1 in a module at 0xFFFC0000 is
      // 0xFFFC01B1.
      const SymbolMatch Match{Placed->Name, Each.Name, Base + Each.Address, Each.Size};
      // A name the symbol table holds twice for one address is one match.
      if (Each.Name == Symbol &&
          std::none_of(Matches.begin(), Matches.end(), [&Match](const SymbolMatch &Other) {
            return Other.Module == Match.Module && Other.Address == Match.Address;
          }))
        Matches.push_back(Match);
    }
  }
  return Matches;
}

}  // namespace peihost
