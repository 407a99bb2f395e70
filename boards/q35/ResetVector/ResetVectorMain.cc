// The reset vector's 32-bit part: the ACPI block for the PM timer, then the PEI
// core with its start-up descriptor. It runs on the temporary-memory stack that
// ResetVector.S set up, and its frame (with the descriptor) stays alive below the
// core for the rest of PEI.
#include "DebugAgentHook.h"
#include "Q35FlashMap.h"
#include "boards/q35/ResetVector/PeiCoreLocate.h"
#include "boards/q35/lib/BoardAcpi.h"
#include "boards/q35/lib/BoardDeadEnd.h"

static_assert((PEI_TEMP_RAM_SIZE & (PEI_TEMP_RAM_SIZE - 1)) == 0,
              "the temporary memory's size is a power of two");
static_assert(PEI_TEMP_RAM_BASE % PEI_TEMP_RAM_SIZE == 0,
              "the core finds the temporary memory by rounding its stack down to the size");

typedef EFI_STATUS(EFIAPI *PEI_CORE_ENTRY_POINT)(EFI_PEI_STARTUP_DESCRIPTOR *Descriptor);

extern "C" [[noreturn]] VOID ResetVectorMain(VOID) {
  BoardEnableAcpiBlock();

  UINT32 Entry = 0;
  const auto *BootVolume = reinterpret_cast<const EFI_FIRMWARE_VOLUME_HEADER *>(Q35_BOOT_FV_BASE);
  const EFI_STATUS Found = PeiCoreLocate(BootVolume, &Entry);
  if (Found == EFI_INVALID_PARAMETER) {
    BoardDeadEndExit<RESET_VECTOR_EXIT_BAD_BOOT_VOLUME>();
  }
  if (EFI_ERROR(Found)) {
    BoardDeadEndExit<RESET_VECTOR_EXIT_NO_PEI_CORE>();
  }

  EFI_PEI_STARTUP_DESCRIPTOR Descriptor;
  Descriptor.BootFirmwareVolume = Q35_BOOT_FV_BASE;
  Descriptor.SizeOfCacheAsRam = PEI_TEMP_RAM_SIZE;
  Descriptor.DispatchTable = nullptr;
  reinterpret_cast<PEI_CORE_ENTRY_POINT>(Entry)(&Descriptor);
  // Only the first pass can come back here: after the move to permanent memory
  // the core runs on another stack, and its end there is the core's own.
  BoardDeadEndExit<RESET_VECTOR_EXIT_CORE_RETURNED>();
}
