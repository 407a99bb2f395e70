#include "tools/pei/PeiDispatch.h"

#include <algorithm>

#include "Guids.h"
#include "tools/base/GuidText.h"

namespace peihost {

namespace {

constexpr uint32_t MAP_BITS = 64;
constexpr const char *DISPATCH_OVER_MARK = "PostMem";

bool MapHas(uint64_t Map, uint32_t Ordinal) { return Ordinal < MAP_BITS && (Map >> Ordinal & 1); }

// The ordinal the core gave the file at Address: its entry in the record (written
// each time the dispatcher decides on a file, kept for files that ran), or the
// current ordinal when it is the current file and has no entry yet.
std::optional<uint32_t> OrdinalOf(const PeiDispatch &Dispatch, const PEI_CORE_DISPATCH_DATA &Data,
                                  uint32_t Address) {
  if (Dispatch.Record) {
    for (uint32_t Ordinal = 0; Ordinal < PEI_DISPATCH_RECORD_FILES; Ordinal++) {
      const PEI_DISPATCH_FILE &Entry = Dispatch.Record->Files[Ordinal];
      if (Entry.Address == Address && Entry.Outcome >= PEI_PEIM_RAN &&
          Entry.Outcome <= PEI_PEIM_NO_ENTRY_POINT)
        return Ordinal;
    }
  }
  if (PeiAddress(Data.CurrentPeimFile) == Address) return Data.CurrentPeim;
  return std::nullopt;
}

// What the core's rules decide for the file with the PPIs installed now.
void Judge(PeiPeim &Peim, const PeiPpiDatabase &Ppis, const GuidNames &Names) {
  const PeiSections &Sections = Peim.File.Sections;
  if (Sections.Depex == PeiSearch::DAMAGED) {
    Peim.Why = PeiPeimWhy::SECTIONS_DAMAGED;
    return;
  }
  if (Sections.Depex == PeiSearch::FOUND) {
    Peim.Depex = DepexEvaluate(
        Sections.Expression.data(), Sections.Expression.size(),
        [&](const EFI_GUID &Guid) { return Ppis.Installed(Guid); }, Names);
    if (!Peim.Depex.Words.Valid) {
      Peim.Why = PeiPeimWhy::DEPEX_INVALID;
      return;
    }
    if (!Peim.Depex.Holds) {
      Peim.Why = PeiPeimWhy::DEPEX_NOT_MET;
      return;
    }
  }
  if (Sections.Image == PeiSearch::DAMAGED ||
      (Sections.Image == PeiSearch::FOUND && !Sections.HeadersInside))
    Peim.Why = PeiPeimWhy::IMAGE_DAMAGED;
  else if (Sections.Image == PeiSearch::NOT_FOUND)
    Peim.Why = Ppis.Installed(gPeiFvFileLoaderPpiGuid) ? PeiPeimWhy::LOADER : PeiPeimWhy::NO_IMAGE;
}

// The core's own verdict, from its record, for a file it passed over.
void Recorded(PeiPeim &Peim, const PEI_DISPATCH_FILE &Entry) {
  switch (Entry.Outcome) {
    case PEI_PEIM_DEPEX_NOT_MET:
      Peim.Why = PeiPeimWhy::DEPEX_NOT_MET;
      return;
    case PEI_PEIM_DEPEX_INVALID:
      Peim.Why = PeiPeimWhy::DEPEX_INVALID;
      return;
    case PEI_PEIM_SECTIONS_DAMAGED:
      Peim.Why = PeiPeimWhy::SECTIONS_DAMAGED;
      return;
    case PEI_PEIM_NO_ENTRY_POINT:
      Peim.Status = Entry.Status;
      Peim.Why = Entry.Status == EFI_NOT_FOUND           ? PeiPeimWhy::NO_IMAGE
                 : Entry.Status == EFI_INVALID_PARAMETER ? PeiPeimWhy::IMAGE_DAMAGED
                                                         : PeiPeimWhy::LOADER_FAILED;
      return;
  }
}

void VolumeAdd(PeiDispatch &Dispatch, PeiMemory &Memory, uint32_t Address, bool KnownToCore) {
  if (Address == 0) return;
  for (const PeiDispatchVolume &Known : Dispatch.Volumes)
    if (Known.Volume.Address == Address) return;
  PeiDispatchVolume Volume;
  Volume.Volume = PeiVolumeRead(Memory, Address);
  Volume.KnownToCore = KnownToCore;
  if (Dispatch.Record) {
    const uint32_t Count = std::min(Dispatch.Record->VolumeCount, PEI_DISPATCH_RECORD_VOLUMES);
    for (uint32_t Index = 0; Index < Count; Index++)
      if (Dispatch.Record->Volumes[Index].Address == Address)
        Volume.Recorded = Dispatch.Record->Volumes[Index];
  }
  Dispatch.Volumes.push_back(std::move(Volume));
}

}  // namespace

const PeiPeim *PeiDispatch::Current() const {
  for (const PeiPeim &Peim : Peims)
    if (Peim.State == PeiPeimState::CURRENT) return &Peim;
  return nullptr;
}

PeiDispatch PeiDispatchRead(PeiMemory &Memory, const PeiCoreState *Core, const PeiHobList *Hobs,
                            const std::vector<uint32_t> &Flash, const GuidNames &Names) {
  PeiDispatch Dispatch;
  const PeiCoreState None{};
  const PEI_CORE_DISPATCH_DATA &Data = (Core ? *Core : None).Record.DispatchData;
  const PeiPpiDatabase &Ppis = (Core ? *Core : None).Ppis;
  if (Hobs) {
    Dispatch.Record = PeiDispatchRecordFind(*Hobs);
    Dispatch.Over = PeiPerfMarkEnded(*Hobs, DISPATCH_OVER_MARK);
  }
  if (Core) {
    Dispatch.MemoryInstalled = Core->Record.PeiMemoryInstalled != 0;
    Dispatch.Started =
        Dispatch.Record || Data.DispatchedPeims != 0 || Data.CurrentPeimFile != nullptr;
  }

  // The boot volume, the volumes of this pass in the order the Find-FV PPI gave
  // them, the one being searched, then those the core has not been given (yet).
  VolumeAdd(Dispatch, Memory, PeiAddress(Data.BootFv), true);
  if (!Dispatch.Volumes.empty()) Dispatch.Volumes[0].Boot = true;
  if (Dispatch.Record) {
    const uint32_t Count = std::min(Dispatch.Record->VolumeCount, PEI_DISPATCH_RECORD_VOLUMES);
    for (uint32_t Index = 0; Index < Count; Index++)
      VolumeAdd(Dispatch, Memory, Dispatch.Record->Volumes[Index].Address, true);
  }
  VolumeAdd(Dispatch, Memory, PeiAddress(Data.CurrentFv), true);
  // Before the core knows its boot volume, the one that ends at 4 GiB (where the
  // reset vector finds the core) goes first, as the dispatcher will search it.
  for (uint32_t Address : Flash) VolumeAdd(Dispatch, Memory, Address, false);
  for (PeiDispatchVolume &Volume : Dispatch.Volumes)
    if (!Volume.KnownToCore && Volume.Volume.Check == FvVolumeUsable &&
        Volume.Volume.Address + Volume.Volume.Length == FV_ADDRESS_SPACE_END &&
        Data.BootFv == nullptr) {
      Volume.Boot = true;
      std::swap(Volume, Dispatch.Volumes.front());
      break;
    }

  const uint32_t CurrentFile = PeiAddress(Data.CurrentPeimFile);
  for (size_t Index = 0; Index < Dispatch.Volumes.size(); Index++) {
    for (const PeiFile &File : Dispatch.Volumes[Index].Volume.Files) {
      if (!File.Peim()) continue;
      PeiPeim Peim;
      Peim.Volume = Index;
      Peim.File = File;
      Peim.Ordinal = OrdinalOf(Dispatch, Data, File.Address);
      Judge(Peim, Ppis, Names);
      const PEI_DISPATCH_FILE *Entry =
          Dispatch.Record && Peim.Ordinal && *Peim.Ordinal < PEI_DISPATCH_RECORD_FILES
              ? &Dispatch.Record->Files[*Peim.Ordinal]
              : nullptr;
      const bool Met = Entry && Entry->Address == File.Address;
      if (Peim.Ordinal && MapHas(Data.DispatchedPeims, *Peim.Ordinal)) {
        Peim.State =
            Met && Entry->Outcome == PEI_PEIM_REFUSED ? PeiPeimState::REFUSED : PeiPeimState::RAN;
        Peim.Why = PeiPeimWhy::NONE;
      } else if (File.Address == CurrentFile && Peim.Ordinal == Data.CurrentPeim &&
                 !Dispatch.Over) {
        Peim.State = PeiPeimState::CURRENT;
      } else if (Met) {
        Peim.State = PeiPeimState::PASSED_OVER;
        // The core's verdict stands, except that an unmet expression is weighed
        // again with the PPIs installed now, as the next pass will.
        if (Entry->Outcome != PEI_PEIM_DEPEX_NOT_MET) Recorded(Peim, *Entry);
      }
      Dispatch.Peims.push_back(Peim);
    }
  }
  return Dispatch;
}

}  // namespace peihost
