// The core's HOB list on a stopped machine, walked as the core itself walks it:
// from the hand-off table to its EfiEndOfHobList, each HOB by its length, stopping
// at the first length that would not lead on to the end (PEIMs write into the
// HOBs they create).
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "DispatchRecordHob.h"
#include "Hob.h"
#include "tools/pei/PeiMemory.h"

namespace peihost {

struct PeiHob {
  uint32_t Address = 0;
  EFI_HOB_GENERIC_HEADER Header{};
  Bytes Body;       // what follows the 8-byte header, Header.HobLength - 8 bytes
  EFI_GUID Name{};  // of a GUID HOB or a memory allocation
};

struct PeiHobList {
  uint32_t Address = 0;  // the hand-off table
  EFI_HOB_HANDOFF_INFO_TABLE HandOff{};
  std::vector<PeiHob> Hobs;  // after the hand-off table, up to the end HOB
  bool EndReached = false;   // the end HOB lies where the hand-off table says
  std::string Problem;       // why the walk stopped early, empty when it did not

  // The data of the first GUID HOB of that name that holds at least Size bytes.
  const uint8_t *GuidData(const EFI_GUID &Name, size_t Size) const;
  template <typename Record>
  std::optional<Record> GuidRecord(const EFI_GUID &Name) const {
    const uint8_t *Data = GuidData(Name, sizeof(Record));
    if (!Data) return std::nullopt;
    Record Value;
    std::memcpy(&Value, Data, sizeof Value);
    return Value;
  }
};

PeiHobList PeiHobsRead(PeiMemory &Memory, uint32_t HandOff);

// The dispatcher's record of its passes, from its GUID HOB.
std::optional<PEI_DISPATCH_RECORD> PeiDispatchRecordFind(const PeiHobList &List);

// The performance mark under Token ("PostMem", ...) has its end time: the core has
// gone past that point.
bool PeiPerfMarkEnded(const PeiHobList &List, const char *Token);

}  // namespace peihost
