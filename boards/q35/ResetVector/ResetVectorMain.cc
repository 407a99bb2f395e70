// The reset vector's 32-bit part: the ACPI block for the PM timer, then the PEI
// core with its start-up descriptor. It runs on the temporary-memory stack that
// ResetVector.S set up, and its frame (with the descriptor) stays alive below the
// core for the rest of PEI.
#include "DebugAgentHook.h"
#include "Q35FlashMap.h"
#include "boards/q35/ResetVector/PeiCoreLocate.h"
#include "boards/q35/lib/BoardAcpi.h"
#include "boards/q35/lib/BoardSerial.h"
#include "platform/Processor.h"

static_assert((PEI_TEMP_RAM_SIZE & (PEI_TEMP_RAM_SIZE - 1)) == 0,
              "the temporary memory's size is a power of two");
static_assert(PEI_TEMP_RAM_BASE % PEI_TEMP_RAM_SIZE == 0,
              "the core finds the temporary memory by rounding its stack down to the size");

typedef EFI_STATUS(EFIAPI *PEI_CORE_ENTRY_POINT)(EFI_PEI_STARTUP_DESCRIPTOR *Descriptor);

namespace {

[[noreturn]] VOID ResetVectorStop(const CHAR8 *Reason) {
  BoardSerialInit();
  BoardPrint("Reset vector: ");
  BoardPrint(Reason);
  BoardPrintLineEnd();
  CpuDeadLoop();
}

}  // namespace

extern "C" [[noreturn]] VOID ResetVectorMain(VOID) {
  BoardEnableAcpiBlock();

  UINT32 Entry = 0;
  const auto *BootVolume = reinterpret_cast<const EFI_FIRMWARE_VOLUME_HEADER *>(Q35_BOOT_FV_BASE);
  if (EFI_ERROR(PeiCoreLocate(BootVolume, &Entry))) {
    ResetVectorStop("no PEI core in the boot volume");
  }

  EFI_PEI_STARTUP_DESCRIPTOR Descriptor;
  Descriptor.BootFirmwareVolume = Q35_BOOT_FV_BASE;
  Descriptor.SizeOfCacheAsRam = PEI_TEMP_RAM_SIZE;
  Descriptor.DispatchTable = nullptr;
  reinterpret_cast<PEI_CORE_ENTRY_POINT>(Entry)(&Descriptor);
  ResetVectorStop("the PEI core returned");
}
