// The HOB list: its first-pass set-up, the two services and the core's builders.
#pragma once

#include "Foundation/Core/Pei/PeiMain/PeiCore.h"

extern "C" {
// The address goes stale once InstallPeiMemory moves the list to permanent memory.
EFI_STATUS EFIAPI GetHobList(EFI_PEI_SERVICES **PeiServices, VOID **HobList);
// Length includes the header and is rounded up to a multiple of 8; zero is refused.
EFI_STATUS EFIAPI CreateHob(EFI_PEI_SERVICES **PeiServices, UINT16 Type, UINT16 Length, VOID **Hob);
}

EFI_STATUS BuildHandOffHob(EFI_BOOT_MODE BootMode, EFI_PHYSICAL_ADDRESS MemoryBegin,
                           UINT64 MemoryLength);
// Must run before the first HOB is created. With OldCoreData given, the list is kept and Services
// is aimed at the new record's own table.
VOID InitCoreMemory(EFI_PEI_SERVICES **PeiServices, EFI_PEI_STARTUP_DESCRIPTOR *StartupDescriptor,
                    PEI_CORE_PRIVATE_DATA *OldCoreData);

// Stores the HOB's address (not its data's) through Hob.
EFI_STATUS CreateGuidHob(EFI_PEI_SERVICES **PeiServices, const EFI_GUID *Guid, UINTN DataLength,
                         VOID **Hob);
EFI_STATUS CreateGuidDataHob(EFI_PEI_SERVICES **PeiServices, const EFI_GUID *Guid, const VOID *Data,
                             UINTN DataLength);
// InstallPeiMemory calls this before the agent takes its share, so the HOB covers the whole stack
// region.
EFI_STATUS CreateStackHob(EFI_PEI_SERVICES **PeiServices, EFI_PHYSICAL_ADDRESS Base, UINT64 Length);
EFI_STATUS CreateMemoryAllocationHob(EFI_PEI_SERVICES **PeiServices, EFI_PHYSICAL_ADDRESS Base,
                                     UINT64 Length, const EFI_GUID *Name,
                                     EFI_MEMORY_TYPE MemoryType);
