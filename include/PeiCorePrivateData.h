// The PEI core's private record: its PPI database, the dispatcher's state, the HOB
// list and the services table whose address is the PeiServices handle. The core
// keeps it on its stack and hands a copy over in a GUID HOB; the host tools find
// it in a stopped machine's memory by its signature.
#pragma once

#include "FirmwareVolume.h"
#include "Hob.h"
#include "PeiServices.h"
#include "Ppi/PlatformPpis.h"

constexpr UINT32 PEI_CORE_SIGNATURE = 0x43696550;  // "PeiC"
constexpr INT32 PPI_DATABASE_SLOTS = 96;

// A database slot holds either kind of descriptor; both begin with Flags and Guid.
union PEI_PPI_LIST_POINTERS {
  EFI_PEI_PPI_DESCRIPTOR *Ppi;
  EFI_PEI_NOTIFY_DESCRIPTOR *Notify;
  VOID *Raw;
};
static_assert(sizeof(PEI_PPI_LIST_POINTERS) == 4);

// PPIs fill the table from slot 0 up, notifications from slot 95 down; callback
// notifications sit below dispatch notifications.
struct PPI_DATABASE {
  INT32 PpiCount;
  INT32 NotifyFloor;
  INT32 CallbackCeiling;
  INT32 PpiMark;
  INT32 NotifyMark;
  PEI_PPI_LIST_POINTERS Entries[PPI_DATABASE_SLOTS];
};
static_assert(sizeof(PPI_DATABASE) == 20 + 4 * 96);

struct PEI_CORE_DISPATCH_DATA {
  UINT8 CurrentPeim;
  UINT8 CurrentFvNumber;
  UINT64 DispatchedPeims;
  UINT64 DispatchedAtPassStart;
  EFI_FFS_FILE_HEADER *CurrentPeimFile;
  EFI_FIRMWARE_VOLUME_HEADER *CurrentFv;
  EFI_FIRMWARE_VOLUME_HEADER *BootFv;
  PEI_FIND_FV_PPI *FindFvPpi;
};

struct PEI_CORE_PRIVATE_DATA {
  UINT32 Signature;
  EFI_PEI_SERVICES *Services;
  PPI_DATABASE PpiDatabase;
  PEI_CORE_DISPATCH_DATA DispatchData;
  EFI_HOB_HANDOFF_INFO_TABLE *HobList;
  BOOLEAN SwitchStackPending;
  BOOLEAN PeiMemoryInstalled;
  UINT64 StackBase;
  UINT64 StackSize;
  PEI_SECURITY_PPI *SecurityPpi;
  EFI_PEI_SERVICES ServicesTable;
};
static_assert(offsetof(PEI_CORE_PRIVATE_DATA, Services) == 4,
              "the signature must sit one word below the PeiServices handle");
