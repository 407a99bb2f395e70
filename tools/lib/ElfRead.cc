#include "tools/lib/Elf.h"
#include "tools/lib/FileIo.h"
#include "tools/lib/ToolError.h"

namespace peihost {

namespace {

constexpr uint16_t ElfMachine386 = 3;
constexpr size_t ElfHeaderSize = 52;
constexpr size_t ElfSectionHeaderSize = 40;
constexpr size_t ElfSymbolSize = 16;
constexpr size_t ElfRelSize = 8;

class ElfParser {
 public:
  ElfParser(const Bytes &File, const std::string &Name) : File_(File) { Module_.Name = Name; }

  ElfModule Parse() {
    Need(0, ElfHeaderSize, "ELF header");
    const uint8_t *H = File_.data();
    if (H[0] != 0x7F || H[1] != 'E' || H[2] != 'L' || H[3] != 'F') Fail("not an ELF file");
    if (H[4] != 1 || H[5] != 1) Fail("not a little-endian 32-bit ELF file");
    Module_.FileType = BytesGet16(H + 16);
    if (BytesGet16(H + 18) != ElfMachine386) Fail("not an i386 module");
    Module_.Entry = BytesGet32(H + 24);
    uint32_t SectionTable = BytesGet32(H + 32);
    uint16_t EntrySize = BytesGet16(H + 46);
    uint16_t Count = BytesGet16(H + 48);
    uint16_t NamesIndex = BytesGet16(H + 50);
    if (Count && EntrySize != ElfSectionHeaderSize) Fail("unexpected section header size");
    Need(SectionTable, (uint64_t)Count * ElfSectionHeaderSize, "section table");
    std::vector<uint32_t> NameOffsets;
    for (uint16_t I = 0; I < Count; I++) NameOffsets.push_back(ReadSection(SectionTable + I * 40));
    if (Count) {
      if (NamesIndex >= Count) Fail("section name table index out of range");
      const ElfSection &Names = Module_.Sections[NamesIndex];
      for (uint16_t I = 0; I < Count; I++)
        Module_.Sections[I].Name = StringAt(Names, NameOffsets[I], "section name");
    }
    for (const ElfSection &Section : Module_.Sections) {
      if (Section.Type == ElfSectionSymbols) ReadSymbols(Section, Module_.Symbols);
      if (Section.Type == ElfSectionDynSymbols) ReadSymbols(Section, Module_.DynamicSymbols);
    }
    for (const ElfSection &Section : Module_.Sections) {
      if (!Section.Loaded()) continue;
      if (Section.Type == ElfSectionRela && Section.Size)
        Fail("section " + Section.Name + " holds RELA relocations, which i386 modules do not use");
      if (Section.Type == ElfSectionRel) ReadRelocations(Section);
    }
    return std::move(Module_);
  }

 private:
  [[noreturn]] void Fail(const std::string &Why) const {
    throw ToolError(Module_.Name + ": " + Why);
  }

  // Offset + Size is never formed, so it cannot wrap. In a file of 100 bytes, 20 bytes at 90 fail
  // because only 10 are left, while 0 bytes at 100 pass.
  void Need(uint64_t Offset, uint64_t Size, const char *What) const {
    if (Offset > File_.size() || Size > File_.size() - Offset)
      Fail(std::string(What) + " lies outside the file");
  }

  uint32_t ReadSection(uint32_t At) {
    const uint8_t *S = File_.data() + At;
    ElfSection Section;
    uint32_t NameOffset = BytesGet32(S);
    Section.Type = BytesGet32(S + 4);
    Section.Flags = BytesGet32(S + 8);
    Section.Address = BytesGet32(S + 12);
    uint32_t Offset = BytesGet32(S + 16);
    Section.Size = BytesGet32(S + 20);
    Section.Link = BytesGet32(S + 24);
    Section.Alignment = BytesGet32(S + 32);
    if (Section.Type != ElfSectionNoBits && Section.Type != 0) {
      Need(Offset, Section.Size, "section contents");
      Section.Data.assign(File_.begin() + Offset, File_.begin() + Offset + Section.Size);
    }
    Module_.Sections.push_back(std::move(Section));
    return NameOffset;
  }

  // The search for the closing zero stops at the end of the table, so a string cannot run into
  // other data. A table without contents fails at the first test for any offset.
  std::string StringAt(const ElfSection &Table, uint32_t Offset, const char *What) const {
    if (Offset >= Table.Data.size()) Fail(std::string(What) + " outside its string table");
    size_t End = Offset;
    while (End < Table.Data.size() && Table.Data[End]) End++;
    if (End == Table.Data.size()) Fail(std::string(What) + " not terminated");
    return std::string(Table.Data.begin() + Offset, Table.Data.begin() + End);
  }

  void ReadSymbols(const ElfSection &Table, std::vector<ElfSymbol> &Into) const {
    if (Table.Link >= Module_.Sections.size()) Fail("symbol table without its string table");
    const ElfSection &Strings = Module_.Sections[Table.Link];
    for (size_t At = 0; At + ElfSymbolSize <= Table.Data.size(); At += ElfSymbolSize) {
      const uint8_t *S = Table.Data.data() + At;
      ElfSymbol Symbol;
      uint32_t NameOffset = BytesGet32(S);
      Symbol.Name = NameOffset ? StringAt(Strings, NameOffset, "symbol name") : "";
      Symbol.Value = BytesGet32(S + 4);
      Symbol.Size = BytesGet32(S + 8);
      Symbol.SectionIndex = BytesGet16(S + 14);
      Into.push_back(std::move(Symbol));
    }
  }

  void ReadRelocations(const ElfSection &Table) {
    if (Table.Data.size() % ElfRelSize) Fail("section " + Table.Name + " has a partial relocation");
    for (size_t At = 0; At < Table.Data.size(); At += ElfRelSize) {
      const uint8_t *R = Table.Data.data() + At;
      uint32_t Info = BytesGet32(R + 4);
      Module_.Relocations.push_back({BytesGet32(R), Info & 0xFF, Info >> 8});
    }
  }

  const Bytes &File_;
  ElfModule Module_;
};

}  // namespace

// The first section of that name wins, and null means there is none. The pointer refers into
// Sections, so it lasts only as long as that vector is left unchanged.
const ElfSection *ElfModule::Section(const std::string &SectionName) const {
  for (const ElfSection &S : Sections)
    if (S.Name == SectionName) return &S;
  return nullptr;
}

// Symbols is searched first, so its entry wins when both tables have the name; a module without
// .symtab is still served by DynamicSymbols.
const ElfSymbol *ElfModule::Symbol(const std::string &SymbolName) const {
  for (const ElfSymbol &S : Symbols)
    if (S.Name == SymbolName) return &S;
  for (const ElfSymbol &S : DynamicSymbols)
    if (S.Name == SymbolName) return &S;
  return nullptr;
}

ElfModule ElfRead(const Bytes &File, const std::string &Name) { return ElfParser(File, Name).Parse(); }

// The file's bytes are a temporary that lasts until ElfRead returns, which is enough because the
// module holds copies.
ElfModule ElfLoad(const std::string &Path) { return ElfRead(FileRead(Path), FileBaseName(Path)); }

}  // namespace peihost
