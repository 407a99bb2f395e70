#include "Foundation/Core/Pei/Hob/HobServices.h"
#include "Foundation/Core/Pei/Memory/MemoryServices.h"
#include "support/BaseMemory.h"

namespace {

constexpr UINT64 PAGE_SIZE = 0x1000;
constexpr UINT64 PAGE_MASK = PAGE_SIZE - 1;
// Pool is one HOB, header included, within the largest HOB.
constexpr UINTN POOL_MAX_SIZE = EFI_HOB_MAX_LENGTH - sizeof(EFI_HOB_GENERIC_HEADER);

}  // namespace

// Pages come from the top of the free gap, which is first aligned down to 4 KiB;
// that alignment stays even when the allocation then fails. The allocation HOB
// covers the pages and the slack dropped above them; pages are only ever taken
// together with their HOB.
extern "C" EFI_STATUS EFIAPI AllocatePages(EFI_PEI_SERVICES **PeiServices,
                                           EFI_MEMORY_TYPE MemoryType, UINTN Pages,
                                           EFI_PHYSICAL_ADDRESS *Memory) {
  PEI_CORE_PRIVATE_DATA *Private = PeiCoreGetPrivate(PeiServices);
  if (Private == nullptr || Memory == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  if (!Private->PeiMemoryInstalled) {
    return EFI_NOT_AVAILABLE_YET;
  }
  EFI_HOB_HANDOFF_INFO_TABLE *HandOff = Private->HobList;
  UINT64 Top = HandOff->EfiFreeMemoryTop;
  UINT64 Slack = Top & PAGE_MASK;
  if (Slack != 0) {
    Top -= Slack;
    HandOff->EfiFreeMemoryTop = Top;
  }
  UINT64 Size = static_cast<UINT64>(Pages) * PAGE_SIZE;
  UINT64 Bottom = HandOff->EfiFreeMemoryBottom;
  // Keeps room for the allocation HOB itself, and never lets the subtraction wrap.
  if (Top < Bottom || Top - Bottom < Size + sizeof(EFI_HOB_MEMORY_ALLOCATION)) {
    return EFI_OUT_OF_RESOURCES;
  }
  HandOff->EfiFreeMemoryTop = Top - Size;
  const EFI_STATUS Status =
      CreateMemoryAllocationHob(PeiServices, Top - Size, Size + Slack, nullptr, MemoryType);
  if (EFI_ERROR(Status)) {
    // Pages that no HOB describes would be lost to every later phase: give them
    // back. The room kept above makes this unreachable unless the list changed
    // under the call.
    HandOff->EfiFreeMemoryTop = Top;
    return Status;
  }
  *Memory = Top - Size;
  return EFI_SUCCESS;
}

// Pool is a HOB of type 7 whose body is the caller's; it is available before
// permanent memory, from the temporary gap, and never released.
extern "C" EFI_STATUS EFIAPI AllocatePool(EFI_PEI_SERVICES **PeiServices, UINTN Size,
                                          VOID **Buffer) {
  if (Buffer == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  // A larger size would wrap in the 16-bit length and hand out less than asked.
  if (Size > POOL_MAX_SIZE) {
    return EFI_OUT_OF_RESOURCES;
  }
  VOID *Hob = nullptr;
  EFI_STATUS Status = CreateHob(PeiServices, EFI_HOB_TYPE_PEI_MEMORY_POOL,
                                static_cast<UINT16>(Size + sizeof(EFI_HOB_GENERIC_HEADER)), &Hob);
  if (Hob != nullptr) {
    *Buffer = static_cast<UINT8 *>(Hob) + sizeof(EFI_HOB_GENERIC_HEADER);
  }
  return Status;
}

extern "C" VOID EFIAPI SetMem(VOID *Buffer, UINTN Size, UINT8 Value) {
  FillMem(Buffer, Size, Value);
}
