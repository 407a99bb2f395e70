// Permanent memory installation, page and pool allocation, and the memory services.
#pragma once

#include "Foundation/Core/Pei/PeiMain/PeiCore.h"

// Stack region carved from the base of permanent memory: at most 128 KiB.
constexpr UINT64 PEI_MAX_STACK_SIZE = 0x20000;

extern "C" {
EFI_STATUS EFIAPI InstallPeiMemory(EFI_PEI_SERVICES **PeiServices, EFI_PHYSICAL_ADDRESS MemoryBegin,
                                   UINT64 MemoryLength);
EFI_STATUS EFIAPI AllocatePages(EFI_PEI_SERVICES **PeiServices, EFI_MEMORY_TYPE MemoryType,
                                UINTN Pages, EFI_PHYSICAL_ADDRESS *Memory);
EFI_STATUS EFIAPI AllocatePool(EFI_PEI_SERVICES **PeiServices, UINTN Size, VOID **Buffer);
VOID EFIAPI SetMem(VOID *Buffer, UINTN Size, UINT8 Value);
}

VOID RelocatePpiPointers(EFI_PEI_SERVICES **PeiServices, EFI_HOB_HANDOFF_INFO_TABLE *OldHandOff,
                         EFI_HOB_HANDOFF_INFO_TABLE *NewHandOff);
