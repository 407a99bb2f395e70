// Memory-mapped register access at 32-bit physical addresses (paging is off).
// The 64-bit forms are two 32-bit accesses: reads low then high, writes high then low.
#pragma once

#include "EfiTypes.h"

extern "C" {
UINT8 MmioRead8(UINT32 Address);
UINT16 MmioRead16(UINT32 Address);
UINT32 MmioRead32(UINT32 Address);
UINT64 MmioRead64(UINT32 Address);
VOID MmioWrite8(UINT32 Address, UINT8 Value);
VOID MmioWrite16(UINT32 Address, UINT16 Value);
VOID MmioWrite32(UINT32 Address, UINT32 Value);
VOID MmioWrite64(UINT32 Address, UINT64 Value);
}
