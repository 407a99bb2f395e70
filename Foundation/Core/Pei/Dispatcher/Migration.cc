// The move into permanent memory, once the PEIM that installed it has returned:
// the private data goes into a HOB (the HOB list already lives in permanent
// memory), and the core's main function starts afresh on the new stack with that
// copy. The frames on the temporary stack are abandoned, never unwound.
#include "Board.h"
#include "Foundation/Core/Pei/Dispatcher/Dispatcher.h"
#include "Foundation/Core/Pei/Hob/HobServices.h"
#include "Guids.h"
#include "platform/StackSwitch.h"

namespace {

// Leaves room above the first frame on the new stack, as on entry.
constexpr UINT32 NEW_STACK_TOP_GAP = 16;

// The re-entered main function ends in the DXE IPL. Should it come back (no DXE
// IPL, or one that returned) there is no caller to go back to on the new stack: a
// dead end, which the board makes known.
VOID EFIAPI MigratedCoreEntry(VOID *Record, VOID *OldCoreData) {
  PeiCoreMain(static_cast<CORE_START_RECORD *>(Record),
              static_cast<PEI_CORE_PRIVATE_DATA *>(OldCoreData));
  BoardDeadEnd(BOARD_DEAD_END_CORE_RETURNED);
}

}  // namespace

EFI_STATUS SaveCoreDataToHob(PEI_CORE_PRIVATE_DATA *Private, PEI_CORE_PRIVATE_DATA **Copy) {
  EFI_PEI_SERVICES **PeiServices = PeiCoreServicesHandle(Private);
  VOID *Hob = nullptr;
  const EFI_STATUS Status =
      CreateGuidHob(PeiServices, &gCorePrivateHobGuid, sizeof(PEI_CORE_PRIVATE_DATA), &Hob);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  *Copy = reinterpret_cast<PEI_CORE_PRIVATE_DATA *>(static_cast<UINT8 *>(Hob) +
                                                    sizeof(EFI_HOB_GUID_TYPE));
  (*PeiServices)->CopyMem(*Copy, Private, sizeof(PEI_CORE_PRIVATE_DATA));
  return EFI_SUCCESS;
}

EFI_STATUS MigrateToPermanentMemory(EFI_PEI_STARTUP_DESCRIPTOR *StartupDescriptor,
                                    PEI_CORE_PRIVATE_DATA *Private) {
  EFI_PEI_SERVICES **PeiServices = PeiCoreServicesHandle(Private);
  PEI_CORE_PRIVATE_DATA *Copy = nullptr;
  const EFI_STATUS Status = SaveCoreDataToHob(Private, &Copy);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  PEI_PRE_MIGRATION_PPI *PreMigration = nullptr;
  if ((*PeiServices)
              ->LocatePpi(PeiServices, GuidPtr(gPeiPreMigrationPpiGuid), 0, nullptr,
                          reinterpret_cast<VOID **>(&PreMigration)) == EFI_SUCCESS &&
      PreMigration != nullptr && PreMigration->PreMigration != nullptr) {
    PreMigration->PreMigration(PeiServices);
  }
  // Only the descriptor is meaningful to the re-entered core. The record stays
  // valid: the frame that holds it is never left.
  CORE_START_RECORD Record = {};
  Record.StartupDescriptor = StartupDescriptor;
  const UINT32 NewStack =
      (UINT32)Private->StackBase + (UINT32)Private->StackSize - NEW_STACK_TOP_GAP;
  SwitchToStack(MigratedCoreEntry, &Record, Copy, reinterpret_cast<VOID *>((UINTN)NewStack));
}
