// hobs: the hand-off table's bookkeeping, then each HOB in words, with what the
// core's own GUID HOBs hold.
#include "DebugAgentContext.h"
#include "Guids.h"
#include "PerfRecords.h"
#include "tools/base/GuidText.h"
#include "tools/base/HexText.h"
#include "tools/pei/PeiWords.h"

namespace peihost {

namespace {

// Bytes the GUID takes at the front of a GUID HOB's body, 24 - 8 = 16; the HOB's data starts right
// after it, so this is the offset GuidData hands to Body.
constexpr size_t NAMED_BODY = sizeof(EFI_HOB_GUID_TYPE) - sizeof(EFI_HOB_GENERIC_HEADER);

std::string Count(uint32_t Number, const char *Thing) {
  return std::to_string(Number) + " " + Thing + (Number == 1 ? "" : "s");
}

// To is printed as given; HobText passes base plus length, so the end it shows is the first
// address past the allocation.
std::string Range(uint64_t From, uint64_t To) { return HexText(From, 8) + "-" + HexText(To, 8); }

// A record that starts At bytes into the HOB's body.
template <typename Record>
std::optional<Record> Body(const PeiHob &Hob, size_t At) {
  // The whole record must fit before anything is copied: a uint32_t at offset 16 needs a body of
  // 20 bytes, and one of 18 gives nullopt.
  if (Hob.Body.size() < At + sizeof(Record)) return std::nullopt;
  Record Value;
  // Copied rather than cast, since the body is plain bytes with no promise of Record's alignment.
  std::memcpy(&Value, Hob.Body.data() + At, sizeof Value);
  return Value;
}

// A record of the whole HOB, its header included.
template <typename Record>
std::optional<Record> Whole(const PeiHob &Hob) {
  // Body excludes the generic header, so the header's size is added back before comparing; bytes
  // past the record are ignored.
  if (sizeof(EFI_HOB_GENERIC_HEADER) + Hob.Body.size() < sizeof(Record)) return std::nullopt;
  Record Value;
  std::memcpy(&Value, &Hob.Header, sizeof Hob.Header);
  // The rest of the record follows the header just copied. Record has to begin with the generic
  // header, or the fields would land at the wrong offsets and the size subtraction could wrap.
  std::memcpy(reinterpret_cast<uint8_t *>(&Value) + sizeof Hob.Header, Hob.Body.data(),
              sizeof(Record) - sizeof Hob.Header);
  return Value;
}

// The GUID picks the record type. Each branch returns only when the body holds that record in
// full, so a known GUID with too little data falls through to the bare size, as an unknown GUID
// does.
std::string GuidData(const PeiHob &Hob) {
  const size_t Size = Hob.Body.size() - NAMED_BODY;
  if (GuidEqual(Hob.Name, gCpuBusRatioHobGuid)) {
    if (auto Ratio = Body<uint32_t>(Hob, NAMED_BODY))
      return ": the processor's bus ratio " + HexText(*Ratio);
  } else if (GuidEqual(Hob.Name, gPeiPerformanceHobGuid)) {
    if (auto Table = Body<PERF_MARK_TABLE>(Hob, NAMED_BODY))
      return ": the performance table, " + std::to_string(Table->NumberOfEntries) + " marks";
  } else if (GuidEqual(Hob.Name, gCorePrivateHobGuid)) {
    if (auto Copy = Body<PEI_CORE_PRIVATE_DATA>(Hob, NAMED_BODY))
      return ": the core's private data as the move to permanent memory copied it (" +
             std::to_string(Copy->PpiDatabase.PpiCount) + " PPIs, run map " +
             HexText(Copy->DispatchData.DispatchedPeims, 16) + ")";
  } else if (GuidEqual(Hob.Name, gDebugAgentContextHobGuid)) {
    if (auto Block = Body<uint32_t>(Hob, NAMED_BODY))
      return ": the agent's block moved to " + HexText(*Block, 8);
  } else if (GuidEqual(Hob.Name, gPeiDispatchRecordHobGuid)) {
    if (auto Record = Body<PEI_DISPATCH_RECORD>(Hob, NAMED_BODY))
      return ": the dispatcher's record, " + Count(Record->VolumeCount, "volume") + " and " +
             Count(Record->FileCount, "PEIM file") + " in its last pass";
  }
  return ", " + HexText(Size) + " bytes of data";
}

std::string HobText(const PeiHob &Hob, const PeiNaming &Naming) {
  switch (Hob.Header.HobType) {
    case EFI_HOB_TYPE_MEMORY_ALLOCATION: {
      auto Allocation = Whole<EFI_HOB_MEMORY_ALLOCATION>(Hob);
      if (!Allocation) break;
      std::string What = GuidEqual(Hob.Name, gEfiHobMemoryAllocStackGuid) ? "the stack"
                         : GuidEqual(Hob.Name, EFI_GUID{})                ? "pages"
                                                                          : Naming.Guid(Hob.Name);
      return "memory allocation, " + What + ": " +
             Range(Allocation->MemoryBaseAddress,
                   Allocation->MemoryBaseAddress + Allocation->MemoryLength) +
             ", memory type " + std::to_string(Allocation->MemoryType);
    }
    case EFI_HOB_TYPE_GUID_EXTENSION:
      return "GUID " + Naming.Guid(Hob.Name) + GuidData(Hob);
    case EFI_HOB_TYPE_PEI_MEMORY_POOL:
      return "pool memory, " + HexText(Hob.Body.size()) + " bytes";
    case EFI_HOB_TYPE_RESOURCE_DESCRIPTOR:
      return "resource descriptor, " + HexText(Hob.Body.size()) + " bytes";
    case EFI_HOB_TYPE_FV:
      return "firmware volume, " + HexText(Hob.Body.size()) + " bytes";
    case EFI_HOB_TYPE_CPU:
      return "processor, " + HexText(Hob.Body.size()) + " bytes";
    case EFI_HOB_TYPE_END_OF_HOB_LIST:
      return "end of the list";
  }
  // Reached by types the switch does not list and by an allocation HOB too short for its fixed
  // fields. HobLength counts the header, unlike the body sizes above.
  return "type " + HexText(Hob.Header.HobType, 4) + ", " + HexText(Hob.Header.HobLength) + " bytes";
}

}  // namespace

std::string PeiHobsText(const PeiHobList &Hobs, const PeiNaming &Naming) {
  const EFI_HOB_HANDOFF_INFO_TABLE &Table = Hobs.HandOff;
  std::string Text = "HOB list at " + HexText(Hobs.Address, 8);
  // The table's fields are read only if its header carries the hand-off type; otherwise just the
  // list's address is printed.
  if (Table.Header.HobType == EFI_HOB_TYPE_HANDOFF)
    Text += ": version " + std::to_string(Table.Version) + ", boot mode " +
            HexText(Table.BootMode) + ", memory " +
            Range(Table.EfiMemoryBottom, Table.EfiMemoryTop) + ", free " +
            Range(Table.EfiFreeMemoryBottom, Table.EfiFreeMemoryTop) + ", end HOB at " +
            HexText(Table.EfiEndOfHobList, 8);
  Text += "\n";
  for (const PeiHob &Hob : Hobs.Hobs)
    Text += "  " + HexText(Hob.Address, 8) + " " + HobText(Hob, Naming) + "\n";
  if (!Hobs.Problem.empty()) Text += "! " + Hobs.Problem + "\n";
  return Text;
}

}  // namespace peihost
