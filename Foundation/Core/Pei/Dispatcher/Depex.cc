// The dependency evaluator. Operands are pushed as GUID addresses and looked up
// only when an operator needs their value, so the operand that AND or OR
// short-circuits past costs no PPI lookup. The expression comes from a file in a
// volume: it is read only inside the Size bytes of its section, and an expression
// that runs off that end without END is invalid.
#include "Foundation/Core/Pei/Dispatcher/Dispatcher.h"
#include "Foundation/Core/Pei/FwVol/SectionSearch.h"

namespace {

constexpr UINT32 GUID_OPERAND_SIZE = sizeof(EFI_GUID);

BOOLEAN DepexEntryValue(EFI_PEI_SERVICES **PeiServices, const DEPEX_STACK_ENTRY &Entry) {
  if (Entry.Operand == nullptr) {
    return Entry.Result;
  }
  // The operand sits unaligned in flash; the PPI search is handed an aligned copy.
  EFI_GUID Guid;
  __builtin_memcpy(&Guid, Entry.Operand, sizeof(Guid));
  return (*PeiServices)->LocatePpi(PeiServices, &Guid, 0, nullptr, nullptr) == EFI_SUCCESS;
}

}  // namespace

EFI_STATUS EvaluateDepex(EFI_PEI_SERVICES **PeiServices, const VOID *Expression, UINT32 Size,
                         BOOLEAN *Runnable) {
  if (Runnable == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  *Runnable = FALSE;
  if (Expression == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  DEPEX_STACK_ENTRY Stack[DEPEX_STACK_ENTRIES];
  UINT32 Depth = 0;
  const UINT8 *Code = static_cast<const UINT8 *>(Expression);
  UINT32 Position = 0;

  while (Position < Size) {
    const UINT8 Opcode = Code[Position++];
    switch (Opcode) {
      case EFI_DEP_PUSH:
        if (Depth == DEPEX_STACK_ENTRIES || Size - Position < GUID_OPERAND_SIZE) {
          return EFI_INVALID_PARAMETER;
        }
        Stack[Depth++] = {FALSE, reinterpret_cast<const EFI_GUID *>(Code + Position)};
        Position += GUID_OPERAND_SIZE;
        break;
      case EFI_DEP_AND:
      case EFI_DEP_OR: {
        if (Depth < 2) {
          return EFI_INVALID_PARAMETER;
        }
        const BOOLEAN Value = DepexEntryValue(PeiServices, Stack[--Depth]);
        // The deciding value replaces the entry below; otherwise that entry, maybe
        // still unevaluated, alone decides.
        if (Value == (Opcode == EFI_DEP_OR)) {
          Stack[Depth - 1] = {Value, nullptr};
        }
        break;
      }
      case EFI_DEP_NOT:
        if (Depth == 0) {
          return EFI_INVALID_PARAMETER;
        }
        Stack[Depth - 1] = {(BOOLEAN)!DepexEntryValue(PeiServices, Stack[Depth - 1]), nullptr};
        break;
      case EFI_DEP_TRUE:
      case EFI_DEP_FALSE:
        if (Depth == DEPEX_STACK_ENTRIES) {
          return EFI_INVALID_PARAMETER;
        }
        Stack[Depth++] = {(BOOLEAN)(Opcode == EFI_DEP_TRUE), nullptr};
        break;
      case EFI_DEP_END:
        if (Depth != 1) {
          return EFI_INVALID_PARAMETER;
        }
        *Runnable = DepexEntryValue(PeiServices, Stack[0]);
        return EFI_SUCCESS;
      default:
        // BEFORE, AFTER and SOR belong to the DXE grammar; the rest are no opcodes.
        return EFI_INVALID_PARAMETER;
    }
  }
  return EFI_INVALID_PARAMETER;
}

UINT8 PeimReadiness(EFI_PEI_SERVICES **PeiServices, EFI_FFS_FILE_HEADER *FileHeader) {
  VOID *Expression = nullptr;
  UINT32 Length = 0;
  const EFI_STATUS Status =
      FfsFindSection(PeiServices, EFI_SECTION_PEI_DEPEX, FileHeader, &Expression, &Length);
  if (Status == EFI_NOT_FOUND) {
    return PEI_PEIM_READY;
  }
  if (Status != EFI_SUCCESS) {
    // A damaged section list may hide the dependency section: never runnable.
    return PEI_PEIM_SECTIONS_DAMAGED;
  }
  BOOLEAN Runnable = FALSE;
  if (EvaluateDepex(PeiServices, Expression, Length, &Runnable) != EFI_SUCCESS) {
    return PEI_PEIM_DEPEX_INVALID;
  }
  return Runnable ? PEI_PEIM_READY : PEI_PEIM_DEPEX_NOT_MET;
}

BOOLEAN IsPeimRunnable(EFI_PEI_SERVICES **PeiServices, EFI_FFS_FILE_HEADER *FileHeader) {
  return PeimReadiness(PeiServices, FileHeader) == PEI_PEIM_READY;
}
