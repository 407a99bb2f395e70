// The PEIM dispatcher, the dependency evaluator and the migration to the new stack.
#pragma once

#include "DispatchRecordHob.h"
#include "Foundation/Core/Pei/PeiMain/PeiCore.h"

constexpr UINT32 DEPEX_STACK_ENTRIES = 256;
// PEIM files one pass is designed for; the run map has 64 bits.
constexpr UINT32 PEIMS_PER_PASS_LIMIT = 40;
constexpr UINT32 DISPATCH_MAP_BITS = 64;

struct DEPEX_STACK_ENTRY {
  BOOLEAN Result;
  const EFI_GUID *Operand;  // still to be looked up, or null once Result holds the value
};

EFI_STATUS DispatchPeims(EFI_PEI_STARTUP_DESCRIPTOR *StartupDescriptor,
                         PEI_CORE_PRIVATE_DATA *Private, PEI_CORE_DISPATCH_DATA *DispatchData);
VOID InitDispatchData(EFI_PEI_SERVICES **PeiServices, PEI_CORE_PRIVATE_DATA *OldCoreData,
                      EFI_PEI_STARTUP_DESCRIPTOR *StartupDescriptor);
BOOLEAN IsPeimRunnable(EFI_PEI_SERVICES **PeiServices, EFI_FFS_FILE_HEADER *FileHeader);
// PEI_PEIM_READY when the PEIM may run now; otherwise the PEI_PEIM_* outcome that
// says why not (its expression does not hold, is invalid, or its sections are
// damaged).
constexpr UINT8 PEI_PEIM_READY = 0xFF;  // not an outcome: the PEIM may run
UINT8 PeimReadiness(EFI_PEI_SERVICES **PeiServices, EFI_FFS_FILE_HEADER *FileHeader);
// Expression points at the opcodes; Size bounds how far the evaluator may read
// (the dependency section's data length).
EFI_STATUS EvaluateDepex(EFI_PEI_SERVICES **PeiServices, const VOID *Expression, UINT32 Size,
                         BOOLEAN *Runnable);
EFI_STATUS LocatePeimEntryPoint(EFI_PEI_SERVICES **PeiServices, EFI_FFS_FILE_HEADER *FileHeader,
                                EFI_PEIM_ENTRY_POINT *EntryPoint);
EFI_STATUS AuthenticatePeim(EFI_PEI_SERVICES **PeiServices, EFI_FFS_FILE_HEADER *FileHeader);
EFI_STATUS SaveCoreDataToHob(PEI_CORE_PRIVATE_DATA *Private, PEI_CORE_PRIVATE_DATA **Copy);
// Copies the private data into a HOB and re-enters the core on the new stack;
// returns only the failing status of the copy.
EFI_STATUS MigrateToPermanentMemory(EFI_PEI_STARTUP_DESCRIPTOR *StartupDescriptor,
                                    PEI_CORE_PRIVATE_DATA *Private);
