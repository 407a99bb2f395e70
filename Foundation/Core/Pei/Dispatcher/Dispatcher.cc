// The dispatcher's passes. A PEIM's ordinal is its position among the PEIM files
// met in the pass (the boot volume first, then each further volume as the Find-FV
// PPI reports it); bit n of the run map says ordinal n has had its turn. A pass
// that runs nothing new ends dispatch, since no expression can have changed.
#include "Foundation/Core/Pei/Dispatcher/Dispatcher.h"
#include "Foundation/Core/Pei/FwVol/FwVol.h"
#include "Foundation/Core/Pei/Ppi/PpiDatabase.h"
#include "Foundation/Core/Pei/StatusCode/StatusCode.h"
#include "Foundation/Library/Pei/PeiLib/Perf.h"
#include "Guids.h"
#include "Ppi/CorePpis.h"

namespace {

constexpr UINT16 PROGRESS_PHASE_PRE_MEMORY = 0x1000;
constexpr UINT16 PROGRESS_PHASE_POST_MEMORY = 0x2000;
constexpr UINT16 PROGRESS_LAST_PEIM_NUMBER = 0xFE;
constexpr UINT32 DISPATCHER_PEIM_LIMIT_LINE = 413;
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
};

BOOLEAN PpiInstalled(EFI_PEI_SERVICES **PeiServices, const EFI_GUID &Guid, VOID **Ppi) {
  return (*PeiServices)->LocatePpi(PeiServices, GuidPtr(Guid), 0, nullptr, Ppi) == EFI_SUCCESS;
}

VOID ReportPeimProgress(DISPATCH_CALL &Call) {
  if (!Call.ProgressLocated) {
    Call.ProgressLocated = PpiInstalled(Call.PeiServices, gPeiProgressCodePpiGuid,
                                        reinterpret_cast<VOID **>(&Call.Progress));
  }
  const UINT16 Number = (UINT16)Call.LoadedCount;
  if (Call.ProgressLocated && Call.Progress != nullptr && Number <= PROGRESS_LAST_PEIM_NUMBER) {
    Call.Progress->ProgressCodeWrite(Call.PeiServices, (UINT16)(Number | Call.Phase), 0, 0, 0);
  }
}

// Gives the current PEIM file its turn if it has not had one and can run now.
// TRUE only when the PEIM installed permanent memory and the move failed, with
// the failing status in *MigrationStatus: a move that succeeds never comes back.
BOOLEAN DispatchCurrentPeim(DISPATCH_CALL &Call, EFI_PEI_STARTUP_DESCRIPTOR *Descriptor,
                            PEI_CORE_PRIVATE_DATA *Private, PEI_CORE_DISPATCH_DATA *Data,
                            EFI_STATUS *MigrationStatus) {
  // Ordinals past the map's last bit have no bit of their own: such a PEIM would
  // run again in every pass, so it never runs.
  if (Data->CurrentPeim >= DISPATCH_MAP_BITS) {
    return FALSE;
  }
  const UINT64 Bit = 1ull << Data->CurrentPeim;
  EFI_FFS_FILE_HEADER *File = Data->CurrentPeimFile;
  if ((Data->DispatchedPeims & Bit) != 0 || !IsPeimRunnable(Call.PeiServices, File)) {
    return FALSE;
  }
  Call.LoadedCount++;
  EFI_PEIM_ENTRY_POINT EntryPoint = nullptr;
  if (LocatePeimEntryPoint(Call.PeiServices, File, &EntryPoint) != EFI_SUCCESS ||
      EntryPoint == nullptr) {
    return FALSE;
  }

  ReportPeimProgress(Call);
  RecordPerfMark(Call.PeiServices, PEIM_PERF_TOKEN, File, FALSE, 0);
  if (AuthenticatePeim(Call.PeiServices, File) != EFI_SECURITY_VIOLATION) {
    EntryPoint(File, Call.PeiServices);
  }
  RecordPerfMark(Call.PeiServices, PEIM_PERF_TOKEN, File, TRUE, 0);
  // A refused PEIM is marked too: the verdict does not change in a later pass.
  Data->DispatchedPeims |= Bit;
  RunDispatchNotifications(Call.PeiServices);

  if (Private->SwitchStackPending) {
    *MigrationStatus = MigrateToPermanentMemory(Descriptor, Private);
    return TRUE;
  }
  return FALSE;
}

// Moves the search to the next volume the Find-FV PPI reports, passing over the
// boot volume and the one just searched. FALSE when there is none.
BOOLEAN AdvanceToNextVolume(DISPATCH_CALL &Call, PEI_CORE_DISPATCH_DATA *Data,
                            EFI_FIRMWARE_VOLUME_HEADER *BootFv) {
  if (Data->FindFvPpi == nullptr) {
    // Located once and kept; a descriptor without an interface counts as none.
    PpiInstalled(Call.PeiServices, gPeiFindFvPpiGuid, reinterpret_cast<VOID **>(&Data->FindFvPpi));
    if (Data->FindFvPpi == nullptr) {
      return FALSE;
    }
  }
  while (Call.FindFvCalls < FIND_FV_CALLS_PER_PASS) {
    Call.FindFvCalls++;
    EFI_FIRMWARE_VOLUME_HEADER *Fv = nullptr;
    if (Data->FindFvPpi->FindFv(Data->FindFvPpi, Call.PeiServices, &Data->CurrentFvNumber, &Fv) !=
        EFI_SUCCESS) {
      return FALSE;
    }
    if (Fv != BootFv && Fv != Data->CurrentFv) {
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

  for (;;) {
    if (FindNextPeimFile(Call.PeiServices, DispatchData->CurrentFv,
                         &DispatchData->CurrentPeimFile) == EFI_SUCCESS) {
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
    if (AdvanceToNextVolume(Call, DispatchData, BootFv)) {
      continue;
    }

    if (DispatchData->CurrentPeim >= PEIMS_PER_PASS_LIMIT) {
      PeiCoreAssert(Call.PeiServices, ASSERT_FILE_DISPATCHER, DISPATCHER_PEIM_LIMIT_LINE,
                    "DispatchData->CurrentPeim < 40");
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
    Call.FindFvCalls = 0;
  }
}
