// ELF32 (i386, little-endian) executables as the linker leaves them: the sections,
// the entry, the symbols and the dynamic relocations, with the system's <elf.h>
// names for types and constants (SHT_NOBITS, SHF_ALLOC, R_386_RELATIVE, ...).
// Every read is checked against the file's bounds, and every loaded section lies
// below 4 GiB; a malformed file is a ToolError naming the module.
#pragma once

#include <elf.h>

#include <cstdint>
#include <string>
#include <vector>

#include "tools/base/Bytes.h"

namespace peihost {

struct ElfSection {
  std::string Name;
  Elf32_Word Type;
  Elf32_Word Flags;
  Elf32_Addr Address;
  Elf32_Word Size;
  Elf32_Word Alignment;
  Elf32_Word Link;
  Bytes Data;  // empty for SHT_NOBITS sections
  bool Loaded() const { return (Flags & SHF_ALLOC) != 0; }
  // At most 4 GiB for a loaded section of a module read by ElfRead.
  uint64_t End() const { return (uint64_t)Address + Size; }
};

struct ElfSymbol {
  std::string Name;
  Elf32_Addr Value;
  Elf32_Word Size;
  Elf32_Half SectionIndex;  // SHN_UNDEF, SHN_ABS or a section's index
};

struct ElfRelocation {
  Elf32_Addr Offset;  // the address of the word to fix
  uint32_t Type;      // R_386_*
  uint32_t Symbol;    // index into DynamicSymbols
};

struct ElfModule {
  std::string Name;     // the file name, without directories
  Elf32_Half FileType;  // ET_EXEC or ET_DYN
  Elf32_Addr Entry;
  std::vector<ElfSection> Sections;
  std::vector<ElfSymbol> Symbols;          // .symtab, when the module keeps it
  std::vector<ElfSymbol> DynamicSymbols;   // .dynsym, what the relocations name
  std::vector<ElfRelocation> Relocations;  // every loaded SHT_REL section, in order

  const ElfSection *Section(const std::string &SectionName) const;
  const ElfSymbol *Symbol(const std::string &SymbolName) const;
};

// Refuses what is not a linked i386 executable (a relocatable object among them).
ElfModule ElfRead(const Bytes &File, const std::string &Name);
ElfModule ElfLoad(const std::string &Path);

}  // namespace peihost
