#include <algorithm>
#include <string>

#include "tools/base/ToolError.h"
#include "tools/image/module/ModuleSections.h"

namespace peihost {

namespace {

// Section types that only serve the dynamic linker or the toolchain.
constexpr uint32_t NotImageTypes[] = {SHT_REL,        SHT_RELA,        SHT_DYNSYM,    SHT_STRTAB,
                                      SHT_HASH,       SHT_DYNAMIC,     SHT_NOTE,      SHT_GNU_HASH,
                                      SHT_GNU_verdef, SHT_GNU_verneed, SHT_GNU_versym};
constexpr uint32_t ConstructorTypes[] = {SHT_INIT_ARRAY, SHT_FINI_ARRAY, SHT_PREINIT_ARRAY};

// Sections that hold constant data even though the linker marks them writable: the
// tables of addresses whose fix-ups the builder applies before the image is flashed.
const char *const ReadOnlyAfterFixups[] = {".rodata", ".data.rel.ro", ".got", ".got.plt"};

bool IsOneOf(const std::string &Name, std::initializer_list<const char *> Names) {
  return std::any_of(Names.begin(), Names.end(), [&](const char *N) { return Name == N; });
}

bool IsConstructorTable(const ElfSection &Section) {
  return std::find(std::begin(ConstructorTypes), std::end(ConstructorTypes), Section.Type) !=
             std::end(ConstructorTypes) ||
         IsOneOf(Section.Name,
                 {".init_array", ".fini_array", ".preinit_array", ".ctors", ".dtors"});
}

bool IsWritable(const ElfSection &Section) {
  if (Section.Type == SHT_NOBITS) return true;
  if (IsOneOf(Section.Name, {".data", ".bss", ".tdata", ".tbss"})) return true;
  if (Section.Name.rfind(".data.", 0) == 0 && Section.Name.rfind(".data.rel.ro", 0) != 0)
    return true;
  if (!(Section.Flags & SHF_WRITE)) return false;
  return std::none_of(std::begin(ReadOnlyAfterFixups), std::end(ReadOnlyAfterFixups),
                      [&](const char *N) { return Section.Name == N; });
}

}  // namespace

std::vector<const ElfSection *> ModuleImageSections(const ElfModule &Module) {
  std::vector<const ElfSection *> Image;
  std::string Refused;
  for (const ElfSection &Section : Module.Sections) {
    if (!Section.Loaded() || Section.Size == 0) continue;
    if (std::find(std::begin(NotImageTypes), std::end(NotImageTypes), Section.Type) !=
            std::end(NotImageTypes) ||
        Section.Name == ".interp")
      continue;
    if (IsConstructorTable(Section)) {
      Refused += (Refused.empty() ? "" : ", ") + Section.Name + " (" +
                 std::to_string(Section.Size / 4) + " static constructor or destructor entries)";
    } else if (IsWritable(Section)) {
      Refused += (Refused.empty() ? "" : ", ") + Section.Name + " (" +
                 std::to_string(Section.Size) + " bytes of writable data)";
    } else {
      Image.push_back(&Section);
    }
  }
  if (!Refused.empty())
    throw ToolError(Module.Name +
                    ": refused, the module needs writable memory but executes in place "
                    "from read-only flash: " +
                    Refused);
  std::sort(Image.begin(), Image.end(),
            [](const ElfSection *A, const ElfSection *B) { return A->Address < B->Address; });
  for (size_t I = 1; I < Image.size(); I++)
    if (Image[I]->Address < Image[I - 1]->End())
      throw ToolError(Module.Name + ": sections " + Image[I - 1]->Name + " and " + Image[I]->Name +
                      " overlap");
  if (Image.empty()) throw ToolError(Module.Name + ": no code or constant data to put in flash");
  return Image;
}

uint32_t ModuleAlignment(const std::vector<const ElfSection *> &Sections) {
  uint32_t Largest = 4;
  for (const ElfSection *Section : Sections)
    while (Largest < Section->Alignment && Largest < 0x10000) Largest <<= 1;
  return Largest;
}

}  // namespace peihost
