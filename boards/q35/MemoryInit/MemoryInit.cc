#include "boards/q35/MemoryInit/MemoryInit.h"

#include "Q35FlashMap.h"
#include "platform/Cmos.h"

EFI_STATUS MemoryInitSize(UINT64 *Length) {
  const UINT32 Units = (UINT32)CmosRead(CMOS_EXTENDED_MEMORY_LOW) |
                       ((UINT32)CmosRead(CMOS_EXTENDED_MEMORY_HIGH) << 8);
  UINT64 Size = (UINT64)Units * CMOS_EXTENDED_MEMORY_UNIT;
  if (Q35_PERMANENT_MEMORY_BASE + Size > MEMORY_INIT_TOP_LIMIT) {
    Size = MEMORY_INIT_TOP_LIMIT - Q35_PERMANENT_MEMORY_BASE;
  }
  if (Size < MEMORY_INIT_MINIMUM) {
    return EFI_NOT_FOUND;
  }
  *Length = Size;
  return EFI_SUCCESS;
}

extern "C" EFI_STATUS EFIAPI MemoryInitEntry(EFI_FFS_FILE_HEADER *FileHeader,
                                             EFI_PEI_SERVICES **PeiServices) {
  (VOID) FileHeader;
  UINT64 Length = 0;
  const EFI_STATUS Status = MemoryInitSize(&Length);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  return (*PeiServices)->InstallPeiMemory(PeiServices, Q35_PERMANENT_MEMORY_BASE, Length);
}
