#include "boards/q35/MemoryInit/MemoryInit.h"

#include "Q35FlashMap.h"
#include "boards/q35/lib/BoardDeadEnd.h"
#include "modules/lib/PeimAgent.h"
#include "platform/chipset/Cmos.h"

namespace {

constexpr UINT32 KIB = 1024;
// The file text of this module's assertions.
constexpr CHAR8 MEMORY_INIT_FILE[] = "boards/q35/MemoryInit/MemoryInit";

// The core cannot go on without permanent memory, so saying how much there is and
// how much is needed is the last thing this PEIM does.
[[noreturn]] VOID MemoryInitTooLittle(UINT64 Found) {
  BoardSerialInit();
  BoardPrint("MemoryInit: ");
  BoardPrintDecimal(Found / KIB);
  BoardPrint(" KiB of memory above 16 MiB, at least ");
  BoardPrintDecimal(MEMORY_INIT_MINIMUM / KIB);
  BoardPrint(" KiB needed");
  BoardPrintLineEnd();
  BoardDeadEndExit<MEMORY_INIT_EXIT_TOO_LITTLE>();
}

}  // namespace

UINT64 MemoryInitFound(VOID) {
  const UINT32 Units = (UINT32)CmosRead(CMOS_EXTENDED_MEMORY_LOW) |
                       ((UINT32)CmosRead(CMOS_EXTENDED_MEMORY_HIGH) << 8);
  UINT64 Size = (UINT64)Units * CMOS_EXTENDED_MEMORY_UNIT;
  if (Q35_PERMANENT_MEMORY_BASE + Size > MEMORY_INIT_TOP_LIMIT) {
    Size = MEMORY_INIT_TOP_LIMIT - Q35_PERMANENT_MEMORY_BASE;
  }
  return Size;
}

extern "C" EFI_STATUS EFIAPI MemoryInitEntry(EFI_FFS_FILE_HEADER *FileHeader,
                                             EFI_PEI_SERVICES **PeiServices) {
  (VOID) FileHeader;
  const UINT64 Length = MemoryInitFound();
  if (Length < MEMORY_INIT_MINIMUM) {
    PeimAgentReportAssert(MEMORY_INIT_FILE, __LINE__, "Length >= MEMORY_INIT_MINIMUM");
    MemoryInitTooLittle(Length);
  }
  return (*PeiServices)->InstallPeiMemory(PeiServices, Q35_PERMANENT_MEMORY_BASE, Length);
}
