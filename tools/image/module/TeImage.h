// A module linked at address 0 turned into a TE image that executes in place.
//
// File offsets mirror the image's addresses: the byte at RVA r lies at TE offset
// r - StrippedSize + 40, so ImageBase = TE header + 40 - StrippedSize and the core's
// entry computation (TE header + AddressOfEntryPoint + 40 - StrippedSize) gives
// ImageBase + the ELF entry. The headers use part of the 0x400 bytes the linker
// script leaves in front of the code; what the headers do not fill lets the base
// reach the module's alignment wherever the section lands, and pad files in front
// of the file cover larger alignments.
//
// Every fix-up is applied for the chosen base; a .reloc section lists them as
// HIGHLOW entries so that the image could still be moved, and a CodeView (NB10)
// debug entry names the module's ELF file.
#pragma once

#include <string>
#include <vector>

#include "tools/image/module/Elf.h"
#include "tools/image/volume/Ffs.h"

namespace peihost {

class TeXipImage {
 public:
  // Throws ToolError naming the module when it cannot be an image in flash.
  // MinimumAlignment raises the base's alignment above the module's own.
  explicit TeXipImage(const ElfModule &Module, uint32_t MinimumAlignment = 0);

  bool Fits(uint32_t TeAddress) const;
  // The TE image whose header lands at TeAddress (which must fit).
  Bytes Place(uint32_t TeAddress) const;
  uint32_t ImageBaseAt(uint32_t TeAddress) const;
  // A TE section (0x12) that places the image where the volume builder puts it.
  FfsSection Section() const;

  uint32_t Alignment() const { return Alignment_; }

 private:
  struct TeSection {
    std::string Name;
    uint32_t Rva;
    uint32_t Size;
    uint32_t Characteristics;
  };

  void AddDebugSection(const std::string &ModuleName);
  void AddRelocSection();
  uint32_t Slack(uint32_t TeAddress) const;
  uint32_t HeadersSize() const { return (uint32_t)(40 + 40 * Sections_.size()); }

  std::string Name_;
  uint32_t Entry_ = 0;
  uint32_t BaseOfCode_ = 0;
  uint32_t Alignment_ = 4;
  uint32_t FirstRva_ = 0;         // where the first section starts
  Bytes Content_;                 // RVA FirstRva_ onwards, with the extra sections
  std::vector<uint32_t> Fixups_;  // RVAs of the words that take the image base
  std::vector<TeSection> Sections_;
  uint32_t DebugRva_ = 0;
  uint32_t DebugSize_ = 0;
  uint32_t RelocRva_ = 0;
  uint32_t RelocSize_ = 0;
};

// The base relocation blocks for the given RVAs: one block per 4 KiB page, HIGHLOW
// entries, each block padded to 4 bytes with an ABSOLUTE entry.
Bytes BaseRelocationsEncode(std::vector<uint32_t> Rvas);

}  // namespace peihost
