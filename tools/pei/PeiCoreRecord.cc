#include "tools/pei/PeiCoreRecord.h"

#include <algorithm>

#include "tools/base/GuidText.h"

namespace peihost {

namespace {

// The host reads the record with the firmware's own definition, built for the same
// 32-bit target; these are the offsets that reading relies on.
static_assert(sizeof(void *) == 4, "the host tools are built for the firmware's 32-bit target");
static_assert(offsetof(PEI_CORE_PRIVATE_DATA, Services) == 0x004);
static_assert(offsetof(PEI_CORE_PRIVATE_DATA, PpiDatabase) == 0x008);
static_assert(offsetof(PEI_CORE_PRIVATE_DATA, DispatchData) == 0x19C);
static_assert(offsetof(PEI_CORE_PRIVATE_DATA, HobList) == 0x1C0);
static_assert(offsetof(PEI_CORE_PRIVATE_DATA, StackBase) == 0x1C8);
static_assert(offsetof(PEI_CORE_PRIVATE_DATA, SecurityPpi) == 0x1D8);
static_assert(offsetof(PEI_CORE_PRIVATE_DATA, ServicesTable) == 0x1DC);
static_assert(sizeof(PEI_CORE_PRIVATE_DATA) == 0x244);
static_assert(offsetof(PEI_CORE_DISPATCH_DATA, DispatchedPeims) == 0x04);
static_assert(offsetof(PEI_CORE_DISPATCH_DATA, CurrentPeimFile) == 0x14);
static_assert(sizeof(EFI_PEI_PPI_DESCRIPTOR) == 12);
static_assert(offsetof(EFI_PEI_PPI_DESCRIPTOR, Guid) == 4);
static_assert(offsetof(EFI_PEI_PPI_DESCRIPTOR, Ppi) == 8);
static_assert(offsetof(EFI_PEI_NOTIFY_DESCRIPTOR, Notify) == 8);

constexpr uint32_t SERVICES_AT = offsetof(PEI_CORE_PRIVATE_DATA, ServicesTable);
constexpr int32_t LAST_SLOT = PPI_DATABASE_SLOTS - 1;

PeiPpiEntry EntryRead(PeiMemory &Memory, int Slot, uint32_t Descriptor) {
  PeiPpiEntry Entry;
  Entry.Slot = Slot;
  Entry.Descriptor = Descriptor;
  const EFI_PEI_PPI_DESCRIPTOR Raw = Memory.Get<EFI_PEI_PPI_DESCRIPTOR>(Descriptor);
  Entry.Flags = Raw.Flags;
  Entry.GuidAddress = PeiAddress(Raw.Guid);
  Entry.Guid = Memory.Get<EFI_GUID>(Entry.GuidAddress);
  Entry.Target = PeiAddress(Raw.Ppi);
  return Entry;
}

}  // namespace

bool PeiCoreRecordAt(PeiMemory &Memory, uint32_t Address) {
  const Bytes Head = Memory.Read(Address, 8);
  if (BytesGet32(Head.data()) != PEI_CORE_SIGNATURE ||
      BytesGet32(Head.data() + 4) != Address + SERVICES_AT)
    return false;
  return Memory.Get<uint64_t>(Address + SERVICES_AT) == PEI_SERVICES_SIGNATURE;
}

PeiCoreSearch PeiCoreFind(PeiMemory &Memory, const PeiStopPlace &Stop) {
  PeiCoreSearch Search;
  Search.From = Stop.Esp & ~3u;
  const bool BlockAbove =
      Stop.AgentBlock > Search.From && Stop.AgentBlock - Search.From <= PEI_CORE_SEARCH_LIMIT;
  Search.To = BlockAbove ? Stop.AgentBlock
                         : (uint32_t)std::min<uint64_t>(
                               (uint64_t)Search.From + PEI_CORE_SEARCH_LIMIT, 0xFFFFFFFCull);
  // The range is read in pieces from the stack pointer up: the record is usually
  // a few frames above it.
  constexpr uint32_t PIECE = 0x1000;
  for (uint32_t Piece = Search.From; Piece < Search.To; Piece += PIECE) {
    const uint32_t Count = std::min(PIECE, Search.To - Piece);
    const Bytes Words = Memory.Read(Piece, Count + 4);
    for (uint32_t At = 0; At + 4 <= Count; At += 4) {
      if (BytesGet32(&Words[At]) == PEI_CORE_SIGNATURE && PeiCoreRecordAt(Memory, Piece + At)) {
        Search.Private = Piece + At;
        return Search;
      }
    }
  }
  return Search;
}

const PeiPpiEntry *PeiPpiDatabase::Find(const EFI_GUID &Guid) const {
  for (const PeiPpiEntry &Entry : Ppis)
    if (GuidEqual(Entry.Guid, Guid)) return &Entry;
  return nullptr;
}

bool PeiPpiDatabase::DispatchDelivered(int NotifySlot, int PpiSlot) const {
  return NotifySlot > NotifyMark && PpiSlot < PpiMark;
}

PeiCoreState PeiCoreRead(PeiMemory &Memory, uint32_t Private) {
  PeiCoreState State;
  State.Address = Private;
  State.Record = Memory.Get<PEI_CORE_PRIVATE_DATA>(Private);
  const PPI_DATABASE &Raw = State.Record.PpiDatabase;
  PeiPpiDatabase &Db = State.Ppis;
  Db.PpiCount = Raw.PpiCount;
  Db.NotifyFloor = Raw.NotifyFloor;
  Db.CallbackCeiling = Raw.CallbackCeiling;
  Db.PpiMark = Raw.PpiMark;
  Db.NotifyMark = Raw.NotifyMark;
  // The regions as the counters give them, each kept inside the table: a damaged
  // counter is named, never followed out of it.
  const bool Sound = 0 <= Db.PpiCount && Db.PpiCount <= Db.NotifyFloor + 1 &&
                     Db.NotifyFloor <= Db.CallbackCeiling && Db.CallbackCeiling <= LAST_SLOT &&
                     0 <= Db.PpiMark && Db.PpiMark <= Db.PpiCount &&
                     Db.CallbackCeiling <= Db.NotifyMark && Db.NotifyMark <= LAST_SLOT;
  if (!Sound)
    Db.Problem = "counters out of order: PpiCount " + std::to_string(Db.PpiCount) +
                 ", NotifyFloor " + std::to_string(Db.NotifyFloor) + ", CallbackCeiling " +
                 std::to_string(Db.CallbackCeiling) + ", PpiMark " + std::to_string(Db.PpiMark) +
                 ", NotifyMark " + std::to_string(Db.NotifyMark);
  const int32_t PpiEnd = std::clamp(Db.PpiCount, 0, PPI_DATABASE_SLOTS);
  const int32_t Ceiling = std::clamp(Db.CallbackCeiling, -1, LAST_SLOT);
  const int32_t Floor = std::clamp(Db.NotifyFloor, PpiEnd - 1, Ceiling);
  for (int32_t Slot = 0; Slot < PpiEnd; Slot++)
    Db.Ppis.push_back(EntryRead(Memory, Slot, PeiAddress(Raw.Entries[Slot].Raw)));
  for (int32_t Slot = Floor + 1; Slot <= Ceiling; Slot++)
    Db.Callbacks.push_back(EntryRead(Memory, Slot, PeiAddress(Raw.Entries[Slot].Raw)));
  for (int32_t Slot = std::max(Ceiling, Floor) + 1; Slot <= LAST_SLOT; Slot++)
    Db.Dispatches.push_back(EntryRead(Memory, Slot, PeiAddress(Raw.Entries[Slot].Raw)));
  // Within each notification region a higher slot is an earlier registration.
  std::reverse(Db.Callbacks.begin(), Db.Callbacks.end());
  std::reverse(Db.Dispatches.begin(), Db.Dispatches.end());
  return State;
}

}  // namespace peihost
