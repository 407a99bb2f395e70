// Firmware volumes on a stopped machine, read in place through its memory and
// judged with the core's own rules (Foundation/Library/FwVol/FwVolRules.h): the
// file walk the dispatcher makes, where it ends and why, and for each PEIM file
// what the core's section searches meet (the dependency expression, the image
// whose entry it calls, the first damaged section, where every search stops).
// Only the headers the rules look at are read.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "DispatchRecordHob.h"
#include "Foundation/Library/FwVol/FwVolRules.h"
#include "tools/pei/PeiMemory.h"

namespace peihost {

// What a section search of the core answers for one file.
enum class PeiSearch { FOUND, NOT_FOUND, DAMAGED };

struct PeiSections {
  // The first damaged section, where every search of the file stops.
  FV_SECTION_CHECK Damage = FvSectionSound;
  uint32_t DamageOffset = 0;  // from the file's first section
  // The dependency search, and the expression it finds.
  PeiSearch Depex = PeiSearch::NOT_FOUND;
  Bytes Expression;
  // The entry-point search: a PE32 section first, and only without one a TE one.
  PeiSearch Image = PeiSearch::NOT_FOUND;
  uint8_t ImageType = 0;       // EFI_SECTION_PE32 or EFI_SECTION_TE once found
  bool HeadersInside = false;  // the image's headers lie inside its section
  uint32_t Entry = 0;          // where the core calls it, once the headers are inside
  uint32_t ImageStart = 0;     // the image's first byte in its section (its headers)
  uint32_t ImageBase = 0;      // a TE image's address 0
  uint32_t ImageEnd = 0;       // the end of the image's section
};

struct PeiFile {
  uint32_t Address = 0;
  uint32_t Offset = 0;  // from the volume's start
  EFI_GUID Name{};
  uint8_t Type = 0;
  uint32_t Size = 0;
  FV_FILE_CHECK Check = FvFileComplete;
  PeiSections Sections;  // read for complete files that hold an image the boot runs
  bool Peim() const {
    return Check == FvFileComplete &&
           (Type == EFI_FV_FILETYPE_PEIM || Type == EFI_FV_FILETYPE_COMBINED_PEIM_DRIVER);
  }
  bool Runnable() const {
    return Peim() || (Check == FvFileComplete && Type == EFI_FV_FILETYPE_PEI_CORE);
  }
};

struct PeiVolume {
  uint32_t Address = 0;
  uint64_t Length = 0;
  FV_VOLUME_CHECK Check = FvVolumeUsable;
  std::vector<PeiFile> Files;  // every file the walk met, the one that ended it last
  FFS_SEARCH_END End{};        // where the walk of every file ended, as the core records it
  // The walk met every file: it ended at erased space or the last header place.
  bool SearchComplete() const;
  const PeiFile *FileAt(uint32_t Address) const;
  // The file whose extent holds Address, or null.
  const PeiFile *FileHolding(uint32_t Address) const;
};

PeiVolume PeiVolumeRead(PeiMemory &Memory, uint32_t Address);

// Why a walk that did not complete ended, in words.
std::string PeiSearchEndText(const FFS_SEARCH_END &End);

}  // namespace peihost
