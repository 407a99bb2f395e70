/*
 * Appends filled-in HOBs to the list: memory allocations, named or not, and GUID-tagged blocks
 * with or without their data. CreateHob first claims the space and writes the header, then the
 * builder fills the body behind it. CreateHob does not clear that body, so whatever a builder
 * leaves unset keeps the memory's old contents.
 */
#include "Foundation/Core/Pei/Hob/HobServices.h"
#include "Guids.h"

// The builders reach CreateHob, CopyMem and SetMem through the handle's table, as a
// PEIM would.

namespace {

constexpr UINT16 GUID_HOB_HEADER_LENGTH = sizeof(EFI_HOB_GUID_TYPE);
// The most data a GUID HOB can carry within the largest HOB.
constexpr UINTN GUID_HOB_MAX_DATA = EFI_HOB_MAX_LENGTH - GUID_HOB_HEADER_LENGTH;

EFI_STATUS CreateAllocationHob(EFI_PEI_SERVICES **PeiServices, EFI_PHYSICAL_ADDRESS Base,
                               UINT64 Length, const EFI_GUID *Name, EFI_MEMORY_TYPE MemoryType) {
  EFI_PEI_SERVICES *Services = *PeiServices;
  VOID *Hob = nullptr;
  EFI_STATUS Status = Services->CreateHob(PeiServices, EFI_HOB_TYPE_MEMORY_ALLOCATION,
                                          sizeof(EFI_HOB_MEMORY_ALLOCATION), &Hob);
  // Must leave before the first write: after a failure Hob can hold the hand-off table's address,
  // and filling it in would overwrite the head of the list.
  if (EFI_ERROR(Status)) {
    return Status;
  }
  auto *Allocation = static_cast<EFI_HOB_MEMORY_ALLOCATION *>(Hob);
  if (Name != nullptr) {
    Services->CopyMem(&Allocation->Name, Name, sizeof(EFI_GUID));
  } else {
    // An unnamed allocation, such as one from AllocatePages, gets an all-zero GUID instead of
    // leftover bytes.
    Services->SetMem(&Allocation->Name, sizeof(EFI_GUID), 0);
  }
  Allocation->MemoryBaseAddress = Base;
  Allocation->MemoryLength = Length;
  Allocation->MemoryType = MemoryType;
  Services->SetMem(Allocation->Reserved, sizeof(Allocation->Reserved), 0);
  return EFI_SUCCESS;
}

}  // namespace

EFI_STATUS CreateGuidHob(EFI_PEI_SERVICES **PeiServices, const EFI_GUID *Guid, UINTN DataLength,
                         VOID **Hob) {
  // A longer block would be cut short by the 16-bit length.
  if (DataLength > GUID_HOB_MAX_DATA) {
    return EFI_OUT_OF_RESOURCES;
  }
  EFI_PEI_SERVICES *Services = *PeiServices;
  VOID *NewHob = nullptr;
  // With 5 data bytes the request is 24 + 5 = 29, which CreateHob rounds up to 32, so the stored
  // length no longer tells the exact data size.
  EFI_STATUS Status =
      Services->CreateHob(PeiServices, EFI_HOB_TYPE_GUID_EXTENSION,
                          static_cast<UINT16>(DataLength + GUID_HOB_HEADER_LENGTH), &NewHob);
  // Stored even on failure, when it can be the hand-off table's address, so callers must go by the
  // status and not test for null.
  if (Hob != nullptr) {
    *Hob = NewHob;
  }
  if (EFI_ERROR(Status)) {
    return Status;
  }
  Services->CopyMem(&static_cast<EFI_HOB_GUID_TYPE *>(NewHob)->Name, Guid, sizeof(EFI_GUID));
  return EFI_SUCCESS;
}

EFI_STATUS CreateGuidDataHob(EFI_PEI_SERVICES **PeiServices, const EFI_GUID *Guid, const VOID *Data,
                             UINTN DataLength) {
  VOID *Hob = nullptr;
  EFI_STATUS Status = CreateGuidHob(PeiServices, Guid, DataLength, &Hob);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  (*PeiServices)->CopyMem(static_cast<UINT8 *>(Hob) + GUID_HOB_HEADER_LENGTH, Data, DataLength);
  return EFI_SUCCESS;
}

EFI_STATUS CreateStackHob(EFI_PEI_SERVICES **PeiServices, EFI_PHYSICAL_ADDRESS Base,
                          UINT64 Length) {
  return CreateAllocationHob(PeiServices, Base, Length, &gEfiHobMemoryAllocStackGuid,
                             EFI_STACK_MEMORY_TYPE);
}

EFI_STATUS CreateMemoryAllocationHob(EFI_PEI_SERVICES **PeiServices, EFI_PHYSICAL_ADDRESS Base,
                                     UINT64 Length, const EFI_GUID *Name,
                                     EFI_MEMORY_TYPE MemoryType) {
  return CreateAllocationHob(PeiServices, Base, Length, Name, MemoryType);
}
