#include <cstring>

#include "tools/base/FileIo.h"
#include "tools/base/HexText.h"
#include "tools/base/ToolError.h"
#include "tools/image/module/Elf.h"

namespace peihost {

namespace {

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__,
              "ELF records are copied as they lie: the host must be little-endian like i386");

constexpr uint64_t AddressSpaceEnd = 0x100000000ull;

class ElfParser {
 public:
  ElfParser(const Bytes &File, const std::string &Name) : File_(File) { Module_.Name = Name; }

  ElfModule Parse() {
    Elf32_Ehdr Header = Record<Elf32_Ehdr>(0, "ELF header");
    if (std::memcmp(Header.e_ident, ELFMAG, SELFMAG) != 0) Fail("not an ELF file");
    if (Header.e_ident[EI_CLASS] != ELFCLASS32 || Header.e_ident[EI_DATA] != ELFDATA2LSB)
      Fail("not a little-endian 32-bit ELF file");
    if (Header.e_machine != EM_386) Fail("not an i386 module");
    if (Header.e_type == ET_REL)
      Fail("a relocatable object file, not a linked module: link it first");
    if (Header.e_type != ET_EXEC && Header.e_type != ET_DYN)
      Fail("ELF file type " + std::to_string(Header.e_type) + " is not an executable");
    Module_.FileType = Header.e_type;
    Module_.Entry = Header.e_entry;
    const uint16_t Count = Header.e_shnum;
    if (Count && Header.e_shentsize != sizeof(Elf32_Shdr)) Fail("unexpected section header size");
    Need(Header.e_shoff, (uint64_t)Count * sizeof(Elf32_Shdr), "section table");
    std::vector<uint32_t> NameOffsets;
    for (uint16_t I = 0; I < Count; I++)
      NameOffsets.push_back(ReadSection(Header.e_shoff + (uint64_t)I * sizeof(Elf32_Shdr)));
    if (Count) {
      if (Header.e_shstrndx >= Count) Fail("section name table index out of range");
      const ElfSection &Names = Module_.Sections[Header.e_shstrndx];
      for (uint16_t I = 0; I < Count; I++)
        Module_.Sections[I].Name = StringAt(Names, NameOffsets[I], "section name");
    }
    for (const ElfSection &Section : Module_.Sections) {
      if (Section.Loaded() && Section.End() > AddressSpaceEnd)
        Fail("section " + Section.Name + " (" + HexText(Section.Address) + ", " +
             HexText(Section.Size) + " bytes) reaches past 4 GiB");
      if (Section.Type == SHT_SYMTAB) ReadSymbols(Section, Module_.Symbols);
      if (Section.Type == SHT_DYNSYM) ReadSymbols(Section, Module_.DynamicSymbols);
    }
    for (const ElfSection &Section : Module_.Sections) {
      if (!Section.Loaded()) continue;
      if (Section.Type == SHT_RELA && Section.Size)
        Fail("section " + Section.Name + " holds RELA relocations, which i386 modules do not use");
      if (Section.Type == SHT_REL) ReadRelocations(Section);
    }
    return std::move(Module_);
  }

 private:
  [[noreturn]] void Fail(const std::string &Why) const {
    throw ToolError(Module_.Name + ": " + Why);
  }

  void Need(uint64_t Offset, uint64_t Size, const char *What) const {
    if (Offset > File_.size() || Size > File_.size() - Offset)
      Fail(std::string(What) + " lies outside the file");
  }

  template <typename Type>
  Type Record(uint64_t Offset, const char *What) const {
    Need(Offset, sizeof(Type), What);
    Type Value;
    std::memcpy(&Value, File_.data() + Offset, sizeof Value);
    return Value;
  }

  uint32_t ReadSection(uint64_t At) {
    Elf32_Shdr Header = Record<Elf32_Shdr>(At, "section header");
    ElfSection Section;
    Section.Type = Header.sh_type;
    Section.Flags = Header.sh_flags;
    Section.Address = Header.sh_addr;
    Section.Size = Header.sh_size;
    Section.Link = Header.sh_link;
    Section.Alignment = Header.sh_addralign;
    if (Section.Type != SHT_NOBITS && Section.Type != SHT_NULL) {
      Need(Header.sh_offset, Section.Size, "section contents");
      // Sections do not share file bytes; counting them keeps the copies below
      // the file's own size, whatever the headers claim.
      Contents_ += Section.Size;
      if (Contents_ > File_.size()) Fail("section contents add up to more than the file holds");
      Section.Data.assign(File_.begin() + Header.sh_offset,
                          File_.begin() + Header.sh_offset + Section.Size);
    }
    Module_.Sections.push_back(std::move(Section));
    return Header.sh_name;
  }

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
    for (size_t At = 0; At + sizeof(Elf32_Sym) <= Table.Data.size(); At += sizeof(Elf32_Sym)) {
      Elf32_Sym Entry;
      std::memcpy(&Entry, Table.Data.data() + At, sizeof Entry);
      ElfSymbol Symbol;
      Symbol.Name = Entry.st_name ? StringAt(Strings, Entry.st_name, "symbol name") : "";
      Symbol.Value = Entry.st_value;
      Symbol.Size = Entry.st_size;
      Symbol.SectionIndex = Entry.st_shndx;
      Into.push_back(std::move(Symbol));
    }
  }

  void ReadRelocations(const ElfSection &Table) {
    if (Table.Data.size() % sizeof(Elf32_Rel))
      Fail("section " + Table.Name + " has a partial relocation");
    for (size_t At = 0; At < Table.Data.size(); At += sizeof(Elf32_Rel)) {
      Elf32_Rel Entry;
      std::memcpy(&Entry, Table.Data.data() + At, sizeof Entry);
      Module_.Relocations.push_back(
          {Entry.r_offset, ELF32_R_TYPE(Entry.r_info), ELF32_R_SYM(Entry.r_info)});
    }
  }

  const Bytes &File_;
  uint64_t Contents_ = 0;
  ElfModule Module_;
};

}  // namespace

const ElfSection *ElfModule::Section(const std::string &SectionName) const {
  for (const ElfSection &S : Sections)
    if (S.Name == SectionName) return &S;
  return nullptr;
}

const ElfSymbol *ElfModule::Symbol(const std::string &SymbolName) const {
  for (const ElfSymbol &S : Symbols)
    if (S.Name == SymbolName) return &S;
  for (const ElfSymbol &S : DynamicSymbols)
    if (S.Name == SymbolName) return &S;
  return nullptr;
}

ElfModule ElfRead(const Bytes &File, const std::string &Name) {
  try {
    return ElfParser(File, Name).Parse();
  } catch (const std::bad_alloc &) {
    throw ToolError(Name + ": reading it needs more memory than there is");
  }
}

ElfModule ElfLoad(const std::string &Path) { return ElfRead(FileRead(Path), FileBaseName(Path)); }

}  // namespace peihost
