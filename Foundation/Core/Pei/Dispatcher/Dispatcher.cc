// The dispatcher's passes. A PEIM's ordinal is its position among the PEIM files
// met in the pass (the boot volume first, then each further volume as the Find-FV
// PPI reports it); bit n of the run map says ordinal n has had its turn. A pass
// that runs nothing new ends dispatch, since no expression can have changed.
#include "Foundation/Core/Pei/Dispatcher/Dispatcher.h"
#include "Foundation/Core/Pei/Dispatcher/DispatchRecord.h"
#include "Foundation/Core/Pei/FwVol/FileSearch.h"
#include "Foundation/Core/Pei/Ppi/PpiDatabase.h"
#include "Foundation/Core/Pei/StatusCode/StatusCode.h"
#include "Foundation/Library/Pei/PeiLib/Perf.h"
#include "Guids.h"
#include "Ppi/CorePpis.h"

namespace {

constexpr UINT16 PROGRESS_PHASE_PRE_MEMORY = 0x1000;
constexpr UINT16 PROGRESS_PHASE_POST_MEMORY = 0x2000;
constexpr UINT16 PROGRESS_LAST_PEIM_NUMBER = 0xFE;
// The volume number is 8 bits wide, so a Find-FV PPI that advances it as it must
// answers at most this many times in one pass; one that answers more is stuck.
constexpr UINT32 FIND_FV_CALLS_PER_PASS = 256;

inline constexpr CHAR8 PEIM_PERF_TOKEN[] = "PEIM";

// What one call of DispatchPeims carries from PEIM to PEIM.
struct DISPATCH_CALL {
  EFI_PEI_SERVICES **PeiServices;
  UINT16 Phase;
  UINT32 LoadedCount;
  BOOLEAN ProgressLocated;
  PEI_PROGRESS_CODE_PPI *Progress;
  UINT32 FindFvCalls;
  DISPATCH_RECORD_PLACE Place;
};

// Bit Ordinal (below 64) of the run map, on the half that holds it: the test runs
// for every file of every pass.
BOOLEAN DispatchMapHas(UINT64 Map, UINT8 Ordinal) {
  const UINT32 Half = Ordinal < 32 ? (UINT32)Map : (UINT32)(Map >> 32);
  return (Half >> (Ordinal & 31)) & 1;
}

BOOLEAN PpiInstalled(EFI_PEI_SERVICES **PeiServices, const EFI_GUID &Guid, VOID **Ppi) {
  return (*PeiServices)->LocatePpi(PeiServices, GuidPtr(Guid), 0, nullptr, Ppi) == EFI_SUCCESS;
}

VOID ReportPeimProgress(DISPATCH_CALL &Call) {
  if (!Call.ProgressLocated) {
    Call.ProgressLocated = PpiInstalled(Call.PeiServices, gPeiProgressCodePpiGuid,
                                        reinterpret_cast<VOID **>(&Call.Progress));
  }
  const UINT16 Number = (UINT16)Call.LoadedCount;
  if (Call.ProgressLocated && Call.Progress != nullptr &&
      Call.Progress->ProgressCodeWrite != nullptr && Number <= PROGRESS_LAST_PEIM_NUMBER) {
    Call.Progress->ProgressCodeWrite(Call.PeiServices, (UINT16)(Number | Call.Phase), 0, 0, 0);
  }
}

// Gives the current PEIM file its turn if it has not had one and can run now, and
// notes in the record what became of it. TRUE only when the PEIM installed
// permanent memory and the move failed, with the failing status in
// *MigrationStatus: a move that succeeds never comes back.
BOOLEAN DispatchCurrentPeim(DISPATCH_CALL &Call, EFI_PEI_STARTUP_DESCRIPTOR *Descriptor,
                            PEI_CORE_PRIVATE_DATA *Private, PEI_CORE_DISPATCH_DATA *Data,
                            EFI_STATUS *MigrationStatus) {
  const UINT8 Ordinal = Data->CurrentPeim;
  EFI_FFS_FILE_HEADER *File = Data->CurrentPeimFile;
  // Ordinals past the map's last bit have no bit of their own: such a PEIM would
  // run again in every pass, so it never runs.
  if (Ordinal >= DISPATCH_MAP_BITS) {
    DispatchRecordFile(Call.Place.Record, Ordinal, File, PEI_PEIM_UNSEEN, EFI_SUCCESS);
    return FALSE;
  }
  // A file that had its turn in an earlier pass keeps the verdict recorded then.
  if (DispatchMapHas(Data->DispatchedPeims, Ordinal)) {
    return FALSE;
  }
  const UINT8 Readiness = PeimReadiness(Call.PeiServices, File);
  if (Readiness != PEI_PEIM_READY) {
    DispatchRecordFile(Call.Place.Record, Ordinal, File, Readiness, EFI_SUCCESS);
    return FALSE;
  }
  Call.LoadedCount++;
  EFI_PEIM_ENTRY_POINT EntryPoint = nullptr;
  EFI_STATUS Status = LocatePeimEntryPoint(Call.PeiServices, File, &EntryPoint);
  if (Status != EFI_SUCCESS || EntryPoint == nullptr) {
    DispatchRecordFile(Call.Place.Record, Ordinal, File, PEI_PEIM_NO_ENTRY_POINT,
                       Status != EFI_SUCCESS ? Status : EFI_NOT_FOUND);
    return FALSE;
  }

  ReportPeimProgress(Call);
  RecordPerfMark(Call.PeiServices, PEIM_PERF_TOKEN, File, FALSE, 0);
  const BOOLEAN Refused = AuthenticatePeim(Call.PeiServices, File) == EFI_SECURITY_VIOLATION;
  if (!Refused) {
    EntryPoint(File, Call.PeiServices);
  }
  RecordPerfMark(Call.PeiServices, PEIM_PERF_TOKEN, File, TRUE, 0);
  // A refused PEIM is marked too: the verdict does not change in a later pass.
  Data->DispatchedPeims |= 1ull << Ordinal;
  RunDispatchNotifications(Call.PeiServices);
  // The PEIM may have installed memory, which moved the list and the record in it.
  DispatchRecordRefresh(&Call.Place, Private);
  DispatchRecordFile(Call.Place.Record, Ordinal, File, Refused ? PEI_PEIM_REFUSED : PEI_PEIM_RAN,
                     EFI_SUCCESS);

  if (Private->SwitchStackPending) {
    // The pass goes on after the move, on the record the copy carries.
    DispatchRecordFilesMet(Call.Place.Record, Ordinal + 1u);
    *MigrationStatus = MigrateToPermanentMemory(Descriptor, Private);
    Call.Place.Record->MigrationStatus = (UINT32)*MigrationStatus;
    return TRUE;
  }
  return FALSE;
}

// Moves the search to the next volume the Find-FV PPI reports, passing over every
// volume already searched in this pass (the boot volume among them), so that no
// PEIM gets a second ordinal in one pass. FALSE when there is none.
BOOLEAN AdvanceToNextVolume(DISPATCH_CALL &Call, PEI_CORE_DISPATCH_DATA *Data) {
  if (Data->FindFvPpi == nullptr) {
    // Located once and kept; a descriptor without an interface, or an interface
    // without its member, counts as none.
    PEI_FIND_FV_PPI *FindFv = nullptr;
    PpiInstalled(Call.PeiServices, gPeiFindFvPpiGuid, reinterpret_cast<VOID **>(&FindFv));
    if (FindFv == nullptr || FindFv->FindFv == nullptr) {
      return FALSE;
    }
    Data->FindFvPpi = FindFv;
  }
  PEI_DISPATCH_RECORD *Record = Call.Place.Record;
  while (Call.FindFvCalls < FIND_FV_CALLS_PER_PASS) {
    Call.FindFvCalls++;
    EFI_FIRMWARE_VOLUME_HEADER *Fv = nullptr;
    if (Data->FindFvPpi->FindFv(Data->FindFvPpi, Call.PeiServices, &Data->CurrentFvNumber, &Fv) !=
        EFI_SUCCESS) {
      return FALSE;
    }
    if (!DispatchRecordHasVolume(Record, Fv) && DispatchRecordAddVolume(Record, Fv)) {
      Data->CurrentFv = Fv;
      Data->CurrentPeimFile = nullptr;
      return TRUE;
    }
  }
  return FALSE;
}

UINT64 OrdinalsBelow(UINT8 Count) {
  return Count >= DISPATCH_MAP_BITS ? ~0ull : (1ull << Count) - 1;
}

}  // namespace

VOID InitDispatchData(EFI_PEI_SERVICES **PeiServices, PEI_CORE_PRIVATE_DATA *OldCoreData,
                      EFI_PEI_STARTUP_DESCRIPTOR *StartupDescriptor) {
  PEI_CORE_PRIVATE_DATA *Private = PeiCoreGetPrivate(PeiServices);
  if (Private == nullptr) {
    return;
  }
  PEI_CORE_DISPATCH_DATA &Data = Private->DispatchData;
  if (OldCoreData == nullptr) {
    Data.BootFv = reinterpret_cast<EFI_FIRMWARE_VOLUME_HEADER *>(
        (UINTN)StartupDescriptor->BootFirmwareVolume);
    Data.CurrentFv = Data.BootFv;
    return;
  }
  // The copy was taken while the memory-installing PEIM was current.
  const UINT8 Previous = OldCoreData->DispatchData.CurrentPeim;
  Data.CurrentPeim = Previous < DISPATCH_MAP_BITS ? (UINT8)(Previous + 1) : Previous;
}

EFI_STATUS DispatchPeims(EFI_PEI_STARTUP_DESCRIPTOR *StartupDescriptor,
                         PEI_CORE_PRIVATE_DATA *Private, PEI_CORE_DISPATCH_DATA *DispatchData) {
  DISPATCH_CALL Call = {};
  Call.PeiServices = PeiCoreServicesHandle(Private);
  Call.Phase = PpiInstalled(Call.PeiServices, gEfiPeiMemoryDiscoveredPpiGuid, nullptr)
                   ? PROGRESS_PHASE_POST_MEMORY
                   : PROGRESS_PHASE_PRE_MEMORY;
  EFI_FIRMWARE_VOLUME_HEADER *const BootFv = DispatchData->BootFv;
  PEI_DISPATCH_RECORD LocalRecord;
  DispatchRecordOpen(&Call.Place, Private, &LocalRecord);

  for (;;) {
    FFS_SEARCH_END End;
    if (FindNextPeimFile(DispatchData->CurrentFv, &DispatchData->CurrentPeimFile, End) ==
        EFI_SUCCESS) {
      EFI_STATUS MigrationStatus = EFI_SUCCESS;
      if (DispatchCurrentPeim(Call, StartupDescriptor, Private, DispatchData, &MigrationStatus)) {
        return MigrationStatus;
      }
      // The ordinal stops at the map's width rather than wrap onto ordinals in use.
      if (DispatchData->CurrentPeim < DISPATCH_MAP_BITS) {
        DispatchData->CurrentPeim++;
      }
      continue;
    }
    DispatchRecordVolumeEnd(Call.Place.Record, DispatchData->CurrentFv, End);
    if (AdvanceToNextVolume(Call, DispatchData)) {
      continue;
    }

    DispatchRecordFilesMet(Call.Place.Record, DispatchData->CurrentPeim);
    if (DispatchData->CurrentPeim >= PEIMS_PER_PASS_LIMIT) {
      PeiCoreAssertSite(Call.PeiServices, PeiAssertPeimsPerPass);
    }
    const UINT64 Met = OrdinalsBelow(DispatchData->CurrentPeim);
    if ((DispatchData->DispatchedPeims & Met) == Met ||
        DispatchData->DispatchedPeims == DispatchData->DispatchedAtPassStart) {
      return EFI_NOT_FOUND;
    }
    DispatchData->CurrentPeim = 0;
    DispatchData->CurrentPeimFile = nullptr;
    DispatchData->DispatchedAtPassStart = DispatchData->DispatchedPeims;
    DispatchData->CurrentFvNumber = 0;
    DispatchData->CurrentFv = BootFv;
    DispatchRecordPassStart(Call.Place.Record, BootFv);
    Call.FindFvCalls = 0;
  }
}
