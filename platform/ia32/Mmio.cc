// Memory-mapped registers: one volatile access of the stated width each. Paging is
// off, so the physical address is the pointer.
#include "platform/Mmio.h"

namespace {
template <typename T>
volatile T *MmioPointer(UINT32 Address) {
  return (volatile T *)(UINTN)Address;
}
}  // namespace

extern "C" {

UINT8 MmioRead8(UINT32 Address) { return *MmioPointer<UINT8>(Address); }
UINT16 MmioRead16(UINT32 Address) { return *MmioPointer<UINT16>(Address); }
UINT32 MmioRead32(UINT32 Address) { return *MmioPointer<UINT32>(Address); }

// Two dword reads, low half first: no device here takes a 64-bit access.
UINT64 MmioRead64(UINT32 Address) {
  UINT32 Low = *MmioPointer<UINT32>(Address);
  UINT32 High = *MmioPointer<UINT32>(Address + 4);
  return ((UINT64)High << 32) | Low;
}

VOID MmioWrite8(UINT32 Address, UINT8 Value) { *MmioPointer<UINT8>(Address) = Value; }
VOID MmioWrite16(UINT32 Address, UINT16 Value) { *MmioPointer<UINT16>(Address) = Value; }
VOID MmioWrite32(UINT32 Address, UINT32 Value) { *MmioPointer<UINT32>(Address) = Value; }

// The high half goes first, so a register pair that latches on its low write
// sees the whole value.
VOID MmioWrite64(UINT32 Address, UINT64 Value) {
  *MmioPointer<UINT32>(Address + 4) = (UINT32)(Value >> 32);
  *MmioPointer<UINT32>(Address) = (UINT32)Value;
}

}  // extern "C"
