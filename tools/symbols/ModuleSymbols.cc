/*
 * Reads one ELF file through libdwfl and answers what lies at an address. The constructor opens a
 * session, reports the file as its single module and copies the symbol table into Symbols_. Lookup
 * goes back to the open session each time, so the session lives as long as the object. It takes
 * the function name from the symbol table first and lets the debug information replace it, so a
 * module without DWARF still yields names.
 */
#include "tools/symbols/ModuleSymbols.h"

#include <cxxabi.h>
#include <dwarf.h>
#include <elfutils/libdwfl.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "tools/base/ToolError.h"

namespace peihost {

namespace {

// The modules carry their DWARF themselves: no separate debug file is looked for.
int NoSeparateDebugInfo(Dwfl_Module *, void **, const char *, Dwarf_Addr, const char *,
                        const char *, GElf_Word, char **) {
  // Minus one tells the library that no such file was found.
  return -1;
}

const Dwfl_Callbacks CALLBACKS = {
    dwfl_build_id_find_elf,
    NoSeparateDebugInfo,
    dwfl_offline_section_address,
    nullptr,
};

bool IsFunction(int Tag) { return Tag == DW_TAG_subprogram || Tag == DW_TAG_inlined_subroutine; }

}  // namespace

std::string SymbolShortName(const char *LinkerName) {
  int Status = -1;
  char *Demangled = abi::__cxa_demangle(LinkerName, nullptr, nullptr, &Status);
  std::string Name = Status == 0 && Demangled ? Demangled : LinkerName;
  // The demangler allocates its result with malloc; on failure the pointer is null, which free
  // accepts.
  std::free(Demangled);
  // This has to come before the cut at the first parenthesis: (anonymous namespace)::Run(int)
  // starts with one, and a::(anonymous namespace)::Run(int) would shrink to a::.
  const std::string ANONYMOUS = "(anonymous namespace)::";
  for (size_t At; (At = Name.find(ANONYMOUS)) != std::string::npos;)
    Name.erase(At, ANONYMOUS.size());
  const size_t Parameters = Name.find('(');
  if (Parameters != std::string::npos && Parameters > 0) Name.resize(Parameters);
  return Name;
}

// Ending the session also releases its module and the file descriptor the module took over. As Dw_
// is built before the constructor's body runs, this happens too when the body throws.
struct ModuleSymbols::Library {
  Dwfl *Session = nullptr;
  Dwfl_Module *Module = nullptr;
  ~Library() {
    if (Session) dwfl_end(Session);
  }
};

ModuleSymbols::ModuleSymbols(const std::string &Path) : Dw_(std::make_unique<Library>()) {
  const int File = open(Path.c_str(), O_RDONLY | O_CLOEXEC);
  if (File < 0) throw ToolError(Path + ": " + std::strerror(errno));
  Dw_->Session = dwfl_begin(&CALLBACKS);
  if (!Dw_->Session) {
    close(File);
    throw ToolError(Path + ": " + dwfl_errmsg(-1));
  }
  dwfl_report_begin(Dw_->Session);
  // At its own addresses: a module linked at 0 reads as offsets from its base.
  Dw_->Module = dwfl_report_elf(Dw_->Session, Path.c_str(), Path.c_str(), File, 0, false);
  dwfl_report_end(Dw_->Session, nullptr, nullptr);
  if (!Dw_->Module) {
    close(File);  // the library takes the descriptor only when it succeeds
    throw ToolError(Path + ": not an ELF file with symbols (" + dwfl_errmsg(-1) + ")");
  }
  Dwarf_Addr Low = 0, High = 0;
  dwfl_module_info(Dw_->Module, nullptr, &Low, &High, nullptr, nullptr, nullptr, nullptr);
  Low_ = Low;
  High_ = High;
  Dwarf_Addr Bias = 0;
  HasDwarf_ = dwfl_module_getdwarf(Dw_->Module, &Bias) != nullptr;

  const int Count = dwfl_module_getsymtab(Dw_->Module);
  // Entry 0 of an ELF symbol table is the reserved null symbol.
  for (int At = 1; At < Count; At++) {
    GElf_Sym Symbol;
    GElf_Addr Address = 0;
    const char *Name =
        dwfl_module_getsym_info(Dw_->Module, At, &Symbol, &Address, nullptr, nullptr, nullptr);
    const int Type = GELF_ST_TYPE(Symbol.st_info);
    // Undefined symbols belong to other files, and section and file symbols name no code or data.
    // Untyped ones are kept, as labels in assembly code often have no type.
    if (!Name || !*Name || Symbol.st_shndx == SHN_UNDEF ||
        (Type != STT_FUNC && Type != STT_OBJECT && Type != STT_NOTYPE))
      continue;
    Symbols_.push_back({SymbolShortName(Name), (uint32_t)Address, (uint32_t)Symbol.st_size});
  }
}

ModuleSymbols::~ModuleSymbols() = default;

// An address within the extent gives a result even when nothing covers it; its fields are then
// empty, so callers must test Function and File.
std::optional<ModuleLookup> ModuleSymbols::Lookup(uint32_t Address) const {
  if (Address < Low_ || Address >= High_) return std::nullopt;
  ModuleLookup Found;
  GElf_Off Offset = 0;
  GElf_Sym Symbol;
  if (const char *Name =
          dwfl_module_addrinfo(Dw_->Module, Address, &Offset, &Symbol, nullptr, nullptr, nullptr)) {
    Found.Function = SymbolShortName(Name);
  }
  Dwarf_Addr Bias = 0;
  if (Dwarf_Die *Unit = dwfl_module_addrdie(Dw_->Module, Address, &Bias)) {
    Dwarf_Die *Scopes = nullptr;
    // Scopes come innermost first, so the loop below passes over lexical blocks to the nearest
    // function. On an error or no match Depth is not positive, and the symbol table's name stands.
    // The bias turns the address into the one the DWARF uses.
    const int Depth = dwarf_getscopes(Unit, Address - Bias, &Scopes);
    int Inner = 0;
    while (Inner < Depth && !IsFunction(dwarf_tag(&Scopes[Inner]))) Inner++;
    if (Inner < Depth) {
      if (const char *Name = dwarf_diename(&Scopes[Inner])) Found.Function = Name;
      if (dwarf_tag(&Scopes[Inner]) == DW_TAG_inlined_subroutine) {
        for (int Outer = Inner + 1; Outer < Depth; Outer++) {
          if (dwarf_tag(&Scopes[Outer]) != DW_TAG_subprogram) continue;
          if (const char *Name = dwarf_diename(&Scopes[Outer])) Found.InlinedIn = Name;
          break;
        }
      }
    }
    // The library allocates the array and leaves it to the caller to free.
    std::free(Scopes);
  }
  if (Dwfl_Line *Line = dwfl_module_getsrc(Dw_->Module, Address)) {
    int Number = 0;
    // File and Line are set together, so a line number never appears without its file.
    if (const char *File = dwfl_lineinfo(Line, nullptr, &Number, nullptr, nullptr, nullptr)) {
      Found.File = File;
      Found.Line = (unsigned)Number;
    }
  }
  return Found;
}

}  // namespace peihost
