#include "Foundation/Core/Pei/Hob/HobServices.h"
#include "Foundation/Core/Pei/Memory/MemoryServices.h"
#include "Foundation/Core/Pei/StatusCode/StatusCode.h"
#include "Guids.h"
#include "platform/Processor.h"
#include "support/Math64.h"

namespace {

constexpr UINT64 ADDRESS_SPACE_END = 0x100000000ull;
// The new stack starts this far below the top of its region.
constexpr UINT32 STACK_TOP_GAP = 16;

UINT32 Low32(UINT64 Value) { return static_cast<UINT32>(Value); }

UINT32 RoundUp16(UINT32 Value) { return (Value + 15) & ~15u; }

// The range must be addressable by a 32-bit core, or the list would be copied to a
// truncated address.
bool IsAddressable(EFI_PHYSICAL_ADDRESS MemoryBegin, UINT64 MemoryLength) {
  return MemoryBegin < ADDRESS_SPACE_END && MemoryLength <= ADDRESS_SPACE_END - MemoryBegin;
}

// Asks the agent to move its state just below the top of the new stack region and
// keeps the core's future stack below what it took.
VOID RelocateAgent(EFI_PEI_SERVICES **PeiServices, PEI_CORE_PRIVATE_DATA *Private) {
  AGENT_RELOCATION_RECORD Relocation;
  Relocation.Base = 0;
  Relocation.Top = Low32(Private->StackBase + Private->StackSize) - STACK_TOP_GAP;
  DebugAgentHook(DEBUG_AGENT_HOOK_RELOCATE, &Relocation, nullptr);
  SetPeiServicesTablePointer(static_cast<UINT32>(reinterpret_cast<UINTN>(PeiServices)));
  Private->StackSize -= RoundUp16(Relocation.Top);
  if (Relocation.Base != 0) {
    EFI_STATUS Status = CreateGuidDataHob(PeiServices, &gDebugAgentContextHobGuid, &Relocation.Base,
                                          sizeof(Relocation.Base));
    if (EFI_ERROR(Status)) {
      PeiCoreAssertSite(PeiServices, PeiAssertAgentHobCreated);
    }
  }
}

}  // namespace

// Lays out the new memory as stack region, then the copied HOB list, then the free
// gap. The stack switch itself waits until the calling PEIM returns to the
// dispatcher. Everything that can refuse the call is checked before any state
// changes, so a refused call leaves the core exactly as it was.
extern "C" EFI_STATUS EFIAPI InstallPeiMemory(EFI_PEI_SERVICES **PeiServices,
                                              EFI_PHYSICAL_ADDRESS MemoryBegin,
                                              UINT64 MemoryLength) {
  PEI_CORE_PRIVATE_DATA *Private = PeiCoreGetPrivate(PeiServices);
  if (Private == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  if (Private->PeiMemoryInstalled) {
    return EFI_ALREADY_STARTED;
  }
  if (!IsAddressable(MemoryBegin, MemoryLength)) {
    return EFI_INVALID_PARAMETER;
  }
  UINT64 PeiHeapSize = ShiftRight64(MemoryLength, 1);
  UINT64 StackSize = PeiHeapSize <= PEI_MAX_STACK_SIZE ? PeiHeapSize : PEI_MAX_STACK_SIZE;
  EFI_HOB_HANDOFF_INFO_TABLE *Old = Private->HobList;
  UINT32 OldAddress = static_cast<UINT32>(reinterpret_cast<UINTN>(Old));
  // The used part of the list, its end HOB included.
  UINT64 EfiFreeMemorySize = Old->EfiFreeMemoryBottom - OldAddress;
  if (EfiFreeMemorySize >= PeiHeapSize) {
    PeiCoreAssertSite(PeiServices, PeiAssertHobListFits);
    return EFI_OUT_OF_RESOURCES;
  }

  Private->SwitchStackPending = TRUE;
  Private->PeiMemoryInstalled = TRUE;
  Private->StackBase = MemoryBegin;
  Private->StackSize = StackSize;
  UINT32 NewAddress = Low32(MemoryBegin + StackSize);
  auto *New = reinterpret_cast<EFI_HOB_HANDOFF_INFO_TABLE *>(static_cast<UINTN>(NewAddress));
  UINT32 OldEnd = Low32(Old->EfiEndOfHobList);
  Private->HobList = New;
  (*PeiServices)->CopyMem(New, Old, Low32(EfiFreeMemorySize));

  New->EfiMemoryTop = MemoryBegin + MemoryLength;
  New->EfiFreeMemoryTop = MemoryBegin + MemoryLength;
  New->EfiMemoryBottom = MemoryBegin;
  New->EfiFreeMemoryBottom = NewAddress + EfiFreeMemorySize;
  New->EfiEndOfHobList = OldEnd - OldAddress + NewAddress;

  RelocatePpiPointers(PeiServices, Old, New);
  CreateStackHob(PeiServices, Private->StackBase, Private->StackSize);
  RelocateAgent(PeiServices, Private);
  return EFI_SUCCESS;
}
