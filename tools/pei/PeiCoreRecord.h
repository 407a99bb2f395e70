// The core's private record on a stopped machine: found on the stack of the code
// that stopped, and read with its PPI database, as plain values.
//
// The services handle is not in the saved registers: the agent saves no MMX state
// (register group 2 reads as zeros), so MM7, where the core publishes the handle,
// is out of reach. The record is a local of the core's main function, so it lies
// in a frame between the stopped code's stack pointer and the agent's block,
// which is at the top of that stack on both passes (the agent's start-up frame in
// temporary memory; the top of the new stack region after migration). It is the
// first place in that range that holds the signature, a Services field aimed at
// its own ServicesTable, and that table's signature: the copy in the GUID HOB and
// the abandoned first-pass record fail the second test or lie outside the range.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "PeiCorePrivateData.h"
#include "tools/pei/PeiMemory.h"

namespace peihost {

// Where the machine stopped, as far as finding the record needs it.
struct PeiStopPlace {
  uint32_t Esp = 0;         // the stopped code's saved stack pointer
  uint32_t AgentBlock = 0;  // the agent's block: IDT base - DEBUG_AGENT_IDT_OFFSET
};

// How far above the stack pointer the search goes when the agent's block is not
// above it (between the agent's move and the stack switch, the block is already in
// permanent memory while the core still runs on the temporary stack).
constexpr uint32_t PEI_CORE_SEARCH_LIMIT = 0x40000;

struct PeiCoreSearch {
  std::optional<uint32_t> Private;  // the record's address
  uint32_t From = 0, To = 0;        // the range searched
};
PeiCoreSearch PeiCoreFind(PeiMemory &Memory, const PeiStopPlace &Stop);
bool PeiCoreRecordAt(PeiMemory &Memory, uint32_t Address);

// One descriptor of the database, as installed.
struct PeiPpiEntry {
  int Slot = 0;
  uint32_t Descriptor = 0;
  uint32_t Flags = 0;
  uint32_t GuidAddress = 0;
  EFI_GUID Guid{};
  uint32_t Target = 0;  // a PPI's interface, a notification's function
};

struct PeiPpiDatabase {
  int32_t PpiCount = 0, NotifyFloor = 0, CallbackCeiling = 0, PpiMark = 0, NotifyMark = 0;
  std::string Problem;  // counters that contradict each other, empty when sound
  // Each in the order of installation or registration.
  std::vector<PeiPpiEntry> Ppis, Callbacks, Dispatches;
  // The first installed PPI of that GUID (LocatePpi's instance 0), or null.
  const PeiPpiEntry *Find(const EFI_GUID &Guid) const;
  bool Installed(const EFI_GUID &Guid) const { return Find(Guid) != nullptr; }
  // A dispatch notification in slot NotifySlot has been matched against the PPI in
  // slot PpiSlot (the marks of RunDispatchNotifications say so).
  bool DispatchDelivered(int NotifySlot, int PpiSlot) const;
};

struct PeiCoreState {
  uint32_t Address = 0;
  PEI_CORE_PRIVATE_DATA Record{};  // as read: its pointers are the machine's addresses
  PeiPpiDatabase Ppis;
  uint32_t Handle() const { return Address + offsetof(PEI_CORE_PRIVATE_DATA, Services); }
};

PeiCoreState PeiCoreRead(PeiMemory &Memory, uint32_t Private);

// A pointer field of a record read from the machine, as the address it holds.
template <typename Pointer>
uint32_t PeiAddress(Pointer *Field) {
  return (uint32_t)(uintptr_t)Field;
}

}  // namespace peihost
