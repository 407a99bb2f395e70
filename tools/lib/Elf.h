// ELF32 (i386, little-endian) modules as the linker leaves them: the sections, the
// entry, the symbols and the dynamic relocations. Every read is checked against
// the file's bounds; a malformed file is a ToolError naming the module.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tools/lib/Bytes.h"

namespace peihost {

constexpr uint32_t ElfSectionNoBits = 8;       // SHT_NOBITS
constexpr uint32_t ElfSectionRel = 9;          // SHT_REL
constexpr uint32_t ElfSectionRela = 4;         // SHT_RELA
constexpr uint32_t ElfSectionSymbols = 2;      // SHT_SYMTAB
constexpr uint32_t ElfSectionDynSymbols = 11;  // SHT_DYNSYM
constexpr uint32_t ElfFlagWrite = 0x1;         // SHF_WRITE
constexpr uint32_t ElfFlagAlloc = 0x2;         // SHF_ALLOC
constexpr uint32_t ElfFlagExecute = 0x4;       // SHF_EXECINSTR
constexpr uint16_t ElfSymbolUndefined = 0;     // SHN_UNDEF
constexpr uint16_t ElfSymbolAbsolute = 0xFFF1; // SHN_ABS
constexpr uint32_t ElfRelocNone = 0;           // R_386_NONE
constexpr uint32_t ElfReloc32 = 1;             // R_386_32
constexpr uint32_t ElfRelocRelative = 8;       // R_386_RELATIVE

struct ElfSection {
  std::string Name;
  uint32_t Type;
  uint32_t Flags;
  uint32_t Address;
  uint32_t Size;
  uint32_t Alignment;
  uint32_t Link;
  Bytes Data;  // empty for NOBITS sections
  bool Loaded() const { return (Flags & ElfFlagAlloc) != 0; }
  uint64_t End() const { return (uint64_t)Address + Size; }
};

struct ElfSymbol {
  std::string Name;
  uint32_t Value;
  uint32_t Size;
  uint16_t SectionIndex;
};

struct ElfRelocation {
  uint32_t Offset;  // the address of the word to fix
  uint32_t Type;
  uint32_t Symbol;  // index into DynamicSymbols
};

struct ElfModule {
  std::string Name;  // the file name, without directories
  uint16_t FileType;  // ET_EXEC 2, ET_DYN 3
  uint32_t Entry;
  std::vector<ElfSection> Sections;
  std::vector<ElfSymbol> Symbols;         // .symtab, when the module keeps it
  std::vector<ElfSymbol> DynamicSymbols;  // .dynsym, what the relocations name
  std::vector<ElfRelocation> Relocations; // every loaded SHT_REL section, in order

  const ElfSection *Section(const std::string &SectionName) const;
  const ElfSymbol *Symbol(const std::string &SymbolName) const;
};

ElfModule ElfRead(const Bytes &File, const std::string &Name);
ElfModule ElfLoad(const std::string &Path);

}  // namespace peihost
