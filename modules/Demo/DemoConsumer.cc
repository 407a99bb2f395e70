#include "modules/Demo/DemoConsumer.h"

#include "Board.h"
#include "DemoPpiGuid.h"
#include "Guids.h"
#include "Hob.h"
#include "ModuleExits.h"
#include "modules/Demo/DemoPpi.h"
#include "support/Guid.h"

namespace {

constexpr UINT64 PAGE_MASK = 0xFFF;

UINT64 AddressOf(const VOID *Pointer) { return (UINTN)Pointer; }

// Permanent memory from the hand-off table, and the temporary memory that must be
// left behind.
struct MEMORY_MAP {
  UINT64 PermanentLow;
  UINT64 PermanentHigh;
  DEMO_MEMORY_RANGE Temporary;

  // [Address, Address + Size) inside permanent memory and clear of temporary memory;
  // written so that no sum can wrap.
  bool Holds(UINT64 Address, UINT64 Size) const {
    if (Address < PermanentLow || Address > PermanentHigh || Size > PermanentHigh - Address) {
      return false;
    }
    const UINT64 TemporaryEnd = Temporary.Base + Temporary.Length;
    return Address + Size <= Temporary.Base || Address >= TemporaryEnd;
  }
  bool Holds(const VOID *Pointer, UINT64 Size) const { return Holds(AddressOf(Pointer), Size); }
};

bool RangesMeet(UINT64 First, UINT64 FirstSize, UINT64 Second, UINT64 SecondSize) {
  return First < Second + SecondSize && Second < First + FirstSize;
}

DEMO_RESULT Failed(UINT8 ExitValue, const CHAR8 *Problem) { return {ExitValue, Problem}; }

// The PPI as the producer built it, wherever it lies now.
DEMO_RESULT PpiCheck(const MEMORY_MAP &Map, const EFI_PEI_PPI_DESCRIPTOR *Descriptor,
                     const VOID *Interface) {
  if (!Map.Holds(Descriptor, sizeof(*Descriptor))) {
    return Failed(DEMO_EXIT_DESCRIPTOR_NOT_MOVED, "descriptor not in permanent memory");
  }
  if (!Map.Holds(Descriptor->Guid, sizeof(EFI_GUID))) {
    return Failed(DEMO_EXIT_GUID_NOT_MOVED, "GUID not in permanent memory");
  }
  if (!Map.Holds(Descriptor->Ppi, sizeof(DEMO_PPI))) {
    return Failed(DEMO_EXIT_INTERFACE_NOT_MOVED, "interface not in permanent memory");
  }
  const auto *Ppi = static_cast<const DEMO_PPI *>(Descriptor->Ppi);
  if (Descriptor->Flags != (EFI_PEI_PPI_DESCRIPTOR_PPI | EFI_PEI_PPI_DESCRIPTOR_TERMINATE_LIST) ||
      Interface != Descriptor->Ppi || !CompareGuid(Descriptor->Guid, &gDemoPpiGuid) ||
      Ppi->Signature != DEMO_PPI_SIGNATURE ||
      !DemoPatternHolds(Ppi->Words, DEMO_PPI_WORDS, DEMO_SEED_PPI)) {
    return Failed(DEMO_EXIT_PPI_DAMAGED, "demo PPI changed");
  }
  return DEMO_PASSED;
}

}  // namespace

DEMO_RESULT DemoConsumerCheck(EFI_PEI_SERVICES **PeiServices, DEMO_MEMORY_RANGE Temporary,
                              DEMO_CONSUMER_FINDINGS *Found) {
  EFI_PEI_SERVICES *Services = *PeiServices;
  VOID *List = nullptr;
  if (Services->GetHobList(PeiServices, &List) != EFI_SUCCESS || List == nullptr ||
      static_cast<const EFI_HOB_GENERIC_HEADER *>(List)->HobType != EFI_HOB_TYPE_HANDOFF) {
    return Failed(DEMO_EXIT_NO_HOB_LIST, "no hand-off table");
  }
  const auto *HandOff = static_cast<const EFI_HOB_HANDOFF_INFO_TABLE *>(List);
  const MEMORY_MAP Map = {HandOff->EfiMemoryBottom, HandOff->EfiMemoryTop, Temporary};

  EFI_PEI_PPI_DESCRIPTOR *Descriptor = nullptr;
  VOID *Interface = nullptr;
  if (Services->LocatePpi(PeiServices, GuidPtr(gDemoPpiGuid), 0, &Descriptor, &Interface) !=
          EFI_SUCCESS ||
      Descriptor == nullptr) {
    return Failed(DEMO_EXIT_PPI_NOT_FOUND, "no demo PPI");
  }
  const DEMO_RESULT Ppi = PpiCheck(Map, Descriptor, Interface);
  if (Ppi.Problem != nullptr) {
    return Ppi;
  }

  EFI_PHYSICAL_ADDRESS Pages = 0;
  if (Services->AllocatePages(PeiServices, EFI_BOOT_SERVICES_DATA, DEMO_PAGE_COUNT, &Pages) !=
      EFI_SUCCESS) {
    return Failed(DEMO_EXIT_PAGES_REFUSED, "AllocatePages refused");
  }
  if ((Pages & PAGE_MASK) != 0 || !Map.Holds(Pages, DEMO_PAGES_SIZE)) {
    return Failed(DEMO_EXIT_PAGES_MISPLACED, "pages unaligned or outside permanent memory");
  }
  VOID *PagesBuffer = (VOID *)(UINTN)Pages;
  DemoPatternFill(PagesBuffer, DEMO_PAGES_SIZE / sizeof(UINT32), DEMO_SEED_PAGES);

  VOID *Pool = nullptr;
  if (Services->AllocatePool(PeiServices, DEMO_POOL_SIZE, &Pool) != EFI_SUCCESS) {
    return Failed(DEMO_EXIT_POOL_REFUSED, "AllocatePool refused");
  }
  if (!Map.Holds(Pool, DEMO_POOL_SIZE) ||
      RangesMeet(AddressOf(Pool), DEMO_POOL_SIZE, Pages, DEMO_PAGES_SIZE)) {
    return Failed(DEMO_EXIT_POOL_MISPLACED, "pool outside permanent memory or over the pages");
  }
  DemoPatternFill(Pool, DEMO_POOL_SIZE / sizeof(UINT32), DEMO_SEED_POOL);

  // The list has grown by the pool HOB; the pages must still lie above all of it.
  if (HandOff->EfiFreeMemoryBottom > Pages) {
    return Failed(DEMO_EXIT_PAGES_MISPLACED, "pages over the HOB list");
  }
  // Read back last, so that either write landing on another object shows.
  if (!DemoPatternHolds(PagesBuffer, DEMO_PAGES_SIZE / sizeof(UINT32), DEMO_SEED_PAGES) ||
      !DemoPatternHolds(Pool, DEMO_POOL_SIZE / sizeof(UINT32), DEMO_SEED_POOL) ||
      !DemoPatternHolds(static_cast<const DEMO_PPI *>(Interface)->Words, DEMO_PPI_WORDS,
                        DEMO_SEED_PPI)) {
    return Failed(DEMO_EXIT_PATTERN_LOST, "a pattern did not read back");
  }

  *Found = {Descriptor, Descriptor->Guid, Interface, Pages, Pool};
  return DEMO_PASSED;
}

VOID DemoConsumerRun(EFI_PEI_SERVICES **PeiServices, DEMO_MEMORY_RANGE Temporary) {
  DEMO_CONSUMER_FINDINGS Found = {};
  const DEMO_RESULT Result = DemoConsumerCheck(PeiServices, Temporary, &Found);
  if (Result.Problem != nullptr) {
    DemoFail("demo-consumer", Result);
  }
  BoardSerialInit();
  BoardPrint("demo-consumer descriptor=");
  BoardPrintHex0x(AddressOf(Found.Descriptor), 8);
  BoardPrint(" guid=");
  BoardPrintHex0x(AddressOf(Found.Guid), 8);
  BoardPrint(" interface=");
  BoardPrintHex0x(AddressOf(Found.Interface), 8);
  BoardPrint(" pages=");
  BoardPrintHex0x(Found.Pages, 16);
  BoardPrint(" pool=");
  BoardPrintHex0x(AddressOf(Found.Pool), 8);
  BoardPrintLineEnd();
}

extern "C" EFI_STATUS EFIAPI DemoConsumerEntry(EFI_FFS_FILE_HEADER *FileHeader,
                                               EFI_PEI_SERVICES **PeiServices) {
  (VOID) FileHeader;
  DemoConsumerRun(PeiServices, {PEI_TEMP_RAM_BASE, PEI_TEMP_RAM_SIZE});
  return EFI_SUCCESS;
}
