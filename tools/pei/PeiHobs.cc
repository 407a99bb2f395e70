#include "tools/pei/PeiHobs.h"

#include "Guids.h"
#include "PerfRecords.h"
#include "tools/base/GuidText.h"
#include "tools/base/HexText.h"

namespace peihost {

namespace {

constexpr uint32_t GUID_HOB_HEADER = sizeof(EFI_HOB_GUID_TYPE);
constexpr uint32_t NAMED_HOB_BODY = GUID_HOB_HEADER - sizeof(EFI_HOB_GENERIC_HEADER);
static_assert(offsetof(EFI_HOB_MEMORY_ALLOCATION, Name) == GUID_HOB_HEADER - NAMED_HOB_BODY,
              "allocations and GUID HOBs carry their name at the same place");

}  // namespace

const uint8_t *PeiHobList::GuidData(const EFI_GUID &Name, size_t Size) const {
  for (const PeiHob &Hob : Hobs)
    if (Hob.Header.HobType == EFI_HOB_TYPE_GUID_EXTENSION && GuidEqual(Hob.Name, Name) &&
        Hob.Body.size() >= NAMED_HOB_BODY + Size)
      return Hob.Body.data() + NAMED_HOB_BODY;
  return nullptr;
}

PeiHobList PeiHobsRead(PeiMemory &Memory, uint32_t HandOff) {
  PeiHobList List;
  List.Address = HandOff;
  List.HandOff = Memory.Get<EFI_HOB_HANDOFF_INFO_TABLE>(HandOff);
  if (List.HandOff.Header.HobType != EFI_HOB_TYPE_HANDOFF ||
      List.HandOff.Header.HobLength < sizeof(EFI_HOB_HANDOFF_INFO_TABLE)) {
    List.Problem = "no hand-off table at " + HexText(HandOff, 8);
    return List;
  }
  const uint64_t End = List.HandOff.EfiEndOfHobList;
  uint64_t At = (uint64_t)HandOff + List.HandOff.Header.HobLength;
  if (End < At || End >= 0x100000000ull) {
    List.Problem = "the hand-off table's end of the list " + HexText(End, 8) + " is not after it";
    return List;
  }
  while (At < End) {
    PeiHob Hob;
    Hob.Address = (uint32_t)At;
    Hob.Header = Memory.Get<EFI_HOB_GENERIC_HEADER>(Hob.Address);
    if (Hob.Header.HobLength < sizeof(EFI_HOB_GENERIC_HEADER) || Hob.Header.HobLength > End - At) {
      List.Problem = "the HOB at " + HexText(Hob.Address, 8) + " has length " +
                     HexText(Hob.Header.HobLength) + ", which does not lead on to the end at " +
                     HexText(End, 8);
      return List;
    }
    Hob.Body = Memory.Read(Hob.Address + sizeof(EFI_HOB_GENERIC_HEADER),
                           Hob.Header.HobLength - (uint32_t)sizeof(EFI_HOB_GENERIC_HEADER));
    if (Hob.Body.size() >= NAMED_HOB_BODY && (Hob.Header.HobType == EFI_HOB_TYPE_GUID_EXTENSION ||
                                              Hob.Header.HobType == EFI_HOB_TYPE_MEMORY_ALLOCATION))
      std::memcpy(&Hob.Name, Hob.Body.data(), sizeof Hob.Name);
    List.Hobs.push_back(std::move(Hob));
    At += List.Hobs.back().Header.HobLength;
  }
  PeiHob Last;
  Last.Address = (uint32_t)End;
  Last.Header = Memory.Get<EFI_HOB_GENERIC_HEADER>(Last.Address);
  List.EndReached = Last.Header.HobType == EFI_HOB_TYPE_END_OF_HOB_LIST;
  if (!List.EndReached)
    List.Problem = "no end HOB at " + HexText(End, 8) + ", where the hand-off table puts it";
  List.Hobs.push_back(Last);
  return List;
}

std::optional<PEI_DISPATCH_RECORD> PeiDispatchRecordFind(const PeiHobList &List) {
  return List.GuidRecord<PEI_DISPATCH_RECORD>(gPeiDispatchRecordHobGuid);
}

bool PeiPerfMarkEnded(const PeiHobList &List, const char *Token) {
  const std::optional<PERF_MARK_TABLE> Table =
      List.GuidRecord<PERF_MARK_TABLE>(gPeiPerformanceHobGuid);
  if (!Table) return false;
  const uint32_t Count = std::min<uint32_t>(Table->NumberOfEntries, PEI_PERF_MAX_ENTRIES);
  for (uint32_t Index = 0; Index < Count; Index++) {
    const PERF_MARK &Mark = Table->Entries[Index];
    size_t Character = 0;
    while (Token[Character] && Character < 8 && Mark.Token[Character] == (uint8_t)Token[Character])
      Character++;
    if (!Token[Character] && (Character == 8 || Mark.Token[Character] == 0) && Mark.EndTimeStamp)
      return true;
  }
  return false;
}

}  // namespace peihost
