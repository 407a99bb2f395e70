#include "Foundation/Core/Pei/Hob/HobServices.h"

namespace {

constexpr UINT32 HANDOFF_LENGTH = sizeof(EFI_HOB_HANDOFF_INFO_TABLE);
constexpr UINT32 END_HOB_LENGTH = sizeof(EFI_HOB_GENERIC_HEADER);

template <typename T>
T *AtAddress(EFI_PHYSICAL_ADDRESS Address) {
  return reinterpret_cast<T *>(static_cast<UINTN>(Address));
}

VOID WriteHeader(EFI_HOB_GENERIC_HEADER *Header, UINT16 Type, UINT16 Length) {
  Header->HobType = Type;
  Header->HobLength = Length;
  Header->Reserved = 0;
}

// A HOB's length is 16 bits and a multiple of 8; the rounding must not wrap to a
// zero-length HOB, which would make the list impossible to walk.
EFI_STATUS RoundHobLength(UINT16 Length, UINT16 *Rounded) {
  if (Length == 0) {
    return EFI_INVALID_PARAMETER;
  }
  if (Length > EFI_HOB_MAX_LENGTH) {
    return EFI_OUT_OF_RESOURCES;
  }
  *Rounded = static_cast<UINT16>((Length + 7) & 0xFFF8);
  return EFI_SUCCESS;
}

}  // namespace

EFI_STATUS BuildHandOffHob(EFI_BOOT_MODE BootMode, EFI_PHYSICAL_ADDRESS MemoryBegin,
                           UINT64 MemoryLength) {
  auto *HandOff = AtAddress<EFI_HOB_HANDOFF_INFO_TABLE>(MemoryBegin);
  WriteHeader(&HandOff->Header, EFI_HOB_TYPE_HANDOFF, HANDOFF_LENGTH);
  HandOff->Version = EFI_HOB_HANDOFF_TABLE_VERSION;
  HandOff->BootMode = BootMode;
  HandOff->EfiMemoryTop = MemoryBegin + MemoryLength;
  HandOff->EfiMemoryBottom = MemoryBegin;
  HandOff->EfiFreeMemoryTop = MemoryBegin + MemoryLength;
  HandOff->EfiFreeMemoryBottom = MemoryBegin + HANDOFF_LENGTH + END_HOB_LENGTH;
  HandOff->EfiEndOfHobList = MemoryBegin + HANDOFF_LENGTH;
  WriteHeader(AtAddress<EFI_HOB_GENERIC_HEADER>(HandOff->EfiEndOfHobList),
              EFI_HOB_TYPE_END_OF_HOB_LIST, END_HOB_LENGTH);
  return EFI_SUCCESS;
}

extern "C" EFI_STATUS EFIAPI GetHobList(EFI_PEI_SERVICES **PeiServices, VOID **HobList) {
  if (HobList == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  PEI_CORE_PRIVATE_DATA *Private = PeiCoreGetPrivate(PeiServices);
  if (Private == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  *HobList = Private->HobList;
  return EFI_SUCCESS;
}

// Appends at the end HOB's place; the list is never walked. On failure Hob is left
// holding the hand-off table's address, and the list is unchanged.
extern "C" EFI_STATUS EFIAPI CreateHob(EFI_PEI_SERVICES **PeiServices, UINT16 Type, UINT16 Length,
                                       VOID **Hob) {
  if (Hob == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  PEI_CORE_PRIVATE_DATA *Private = PeiCoreGetPrivate(PeiServices);
  if (Private == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  EFI_HOB_HANDOFF_INFO_TABLE *HandOff = Private->HobList;
  *Hob = HandOff;
  UINT16 Rounded = 0;
  EFI_STATUS Status = RoundHobLength(Length, &Rounded);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  // Page allocations round the free top down to 4 KiB, which can leave it below the
  // bottom; a plain difference would then look like a huge gap.
  UINT64 Top = HandOff->EfiFreeMemoryTop;
  UINT64 Bottom = HandOff->EfiFreeMemoryBottom;
  if (Top < Bottom || Top - Bottom < Rounded) {
    return EFI_OUT_OF_RESOURCES;
  }
  auto *NewHob = AtAddress<EFI_HOB_GENERIC_HEADER>(HandOff->EfiEndOfHobList);
  WriteHeader(NewHob, Type, Rounded);
  *Hob = NewHob;
  HandOff->EfiEndOfHobList += Rounded;
  WriteHeader(AtAddress<EFI_HOB_GENERIC_HEADER>(HandOff->EfiEndOfHobList),
              EFI_HOB_TYPE_END_OF_HOB_LIST, END_HOB_LENGTH);
  HandOff->EfiFreeMemoryBottom = HandOff->EfiEndOfHobList + END_HOB_LENGTH;
  return EFI_SUCCESS;
}

// The temporary memory is aligned to its own size and holds the current stack, so
// any local's address, rounded down, finds its base. The HOB list and its free gap
// take the lower half; the stack keeps the upper half.
VOID InitCoreMemory(EFI_PEI_SERVICES **PeiServices, EFI_PEI_STARTUP_DESCRIPTOR *StartupDescriptor,
                    PEI_CORE_PRIVATE_DATA *OldCoreData) {
  PEI_CORE_PRIVATE_DATA *Private = PeiCoreGetPrivate(PeiServices);
  if (Private == nullptr) {
    return;
  }
  Private->SwitchStackPending = FALSE;
  if (OldCoreData == nullptr) {
    Private->PeiMemoryInstalled = FALSE;
    volatile UINT32 OnTheStack = 0;
    UINT32 Size = StartupDescriptor->SizeOfCacheAsRam;
    UINTN Base = reinterpret_cast<UINTN>(&OnTheStack) & (0u - Size);
    Private->HobList = reinterpret_cast<EFI_HOB_HANDOFF_INFO_TABLE *>(Base);
    BuildHandOffHob(0, Base, Size / 2);
    Private->Services->CopyMem(&Private->ServicesTable, Private->Services,
                               sizeof(EFI_PEI_SERVICES));
  }
  Private->Services = &Private->ServicesTable;
}
