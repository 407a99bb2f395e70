// Permanent memory for the core: everything QEMU reports above 16 MiB and below
// 4 GiB (from 2816 MiB on, q35 keeps 2 GiB below 4 GiB and maps the rest above,
// where the core cannot reach it). Too little ends the run.
#pragma once

#include "PeiServices.h"

// QEMU fills these CMOS bytes with the RAM above 16 MiB (below 4 GiB) in 64 KiB units.
constexpr UINT8 CMOS_EXTENDED_MEMORY_LOW = 0x34;
constexpr UINT8 CMOS_EXTENDED_MEMORY_HIGH = 0x35;
constexpr UINT32 CMOS_EXTENDED_MEMORY_UNIT = 0x10000;

// Less than this would not hold the core's stack and the HOB list it moves.
constexpr UINT64 MEMORY_INIT_MINIMUM = 0x100000;
// q35 never maps RAM below 4 GiB above its PCI Express configuration window, so a
// larger figure is a damaged CMOS, not memory.
constexpr UINT64 MEMORY_INIT_TOP_LIMIT = 0xB0000000;

// The length of the memory that starts at Q35_PERMANENT_MEMORY_BASE, from CMOS.
UINT64 MemoryInitFound(VOID);

// Installs that memory; with less than MEMORY_INIT_MINIMUM it reports the failed
// check as an assertion through the debug agent ("ASSERT: boards/q35/MemoryInit/
// MemoryInit +<line>: Length >= MEMORY_INIT_MINIMUM"), says how much it found on
// COM1 and ends the run (MEMORY_INIT_EXIT_TOO_LITTLE) instead of returning.
extern "C" EFI_STATUS EFIAPI MemoryInitEntry(EFI_FFS_FILE_HEADER *FileHeader,
                                             EFI_PEI_SERVICES **PeiServices);
