// The block members of the CPU I/O PPI, built on the single accesses of the
// object they are called through, so that a PEIM that installs its own object
// with other single accesses reuses these loops.
#include "platform/CpuIoMembers.h"

namespace {

constexpr UINT64 CPU_IO_PORT_LIMIT = 0xFFFF;

struct CpuIoStrides {
  UINT32 Device;  // the address moves on by this much per element
  UINT32 Buffer;  // the caller's buffer moves on by this much
};

// Unaligned-safe element access: PEIMs hand in buffers of any alignment.
template <typename T>
T CpuIoLoad(const UINT8 *Buffer) {
  T Value;
  __builtin_memcpy(&Value, Buffer, sizeof(T));
  return Value;
}

template <typename T>
VOID CpuIoStore(UINT8 *Buffer, T Value) {
  __builtin_memcpy(Buffer, &Value, sizeof(T));
}

EFI_STATUS CpuIoCheckWidth(PEI_CPU_IO_PPI_WIDTH Width, UINT64 Address, CpuIoStrides *Strides) {
  if (Width >= PeiCpuIoWidthMaximum) {
    return EFI_INVALID_PARAMETER;
  }
  UINT32 Size = 1u << (Width & 3);
  if (((UINT32)Address & (Size - 1)) != 0) {
    return EFI_INVALID_PARAMETER;
  }
  Strides->Device = Size;
  Strides->Buffer = Size;
  if (Width >= PeiCpuIoWidthFifoUint8 && Width <= PeiCpuIoWidthFifoUint64) {
    Strides->Device = 0;
  } else if (Width >= PeiCpuIoWidthFillUint8) {
    Strides->Buffer = 0;
  }
  return EFI_SUCCESS;
}

// The checks every block member makes before its first element. A missing buffer
// is refused: nothing sensible can be transferred through it.
EFI_STATUS CpuIoCheckBlock(PEI_CPU_IO_PPI *This, PEI_CPU_IO_PPI_WIDTH Width, UINT64 Address,
                           UINTN Count, VOID *Buffer, CpuIoStrides *Strides) {
  EFI_STATUS Status = CpuIoCheckWidth(Width, Address, Strides);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  if (Count != 0 && (Buffer == nullptr || This == nullptr)) {
    return EFI_INVALID_PARAMETER;
  }
  return EFI_SUCCESS;
}

}  // namespace

extern "C" {

EFI_STATUS EFIAPI CpuIoMemReadBlock(EFI_PEI_SERVICES **PeiServices, PEI_CPU_IO_PPI *This,
                                    PEI_CPU_IO_PPI_WIDTH Width, UINT64 Address, UINTN Count,
                                    VOID *Buffer) {
  CpuIoStrides Strides;
  EFI_STATUS Status = CpuIoCheckBlock(This, Width, Address, Count, Buffer, &Strides);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  UINT8 *Out = (UINT8 *)Buffer;
  for (UINTN Element = 0; Element < Count; Element++) {
    switch (Width & 3) {
      case 0:
        CpuIoStore<UINT8>(Out, This->MemRead8(PeiServices, This, Address));
        break;
      case 1:
        CpuIoStore<UINT16>(Out, This->MemRead16(PeiServices, This, Address));
        break;
      case 2:
        CpuIoStore<UINT32>(Out, This->MemRead32(PeiServices, This, Address));
        break;
      default:
        return EFI_UNSUPPORTED;
    }
    Address += Strides.Device;
    Out += Strides.Buffer;
  }
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI CpuIoMemWriteBlock(EFI_PEI_SERVICES **PeiServices, PEI_CPU_IO_PPI *This,
                                     PEI_CPU_IO_PPI_WIDTH Width, UINT64 Address, UINTN Count,
                                     VOID *Buffer) {
  CpuIoStrides Strides;
  EFI_STATUS Status = CpuIoCheckBlock(This, Width, Address, Count, Buffer, &Strides);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  const UINT8 *In = (const UINT8 *)Buffer;
  for (UINTN Element = 0; Element < Count; Element++) {
    switch (Width & 3) {
      case 0:
        This->MemWrite8(PeiServices, This, Address, CpuIoLoad<UINT8>(In));
        break;
      case 1:
        This->MemWrite16(PeiServices, This, Address, CpuIoLoad<UINT16>(In));
        break;
      case 2:
        This->MemWrite32(PeiServices, This, Address, CpuIoLoad<UINT32>(In));
        break;
      default:
        // Only the plain 64-bit width is served on the write side.
        if (Width != PeiCpuIoWidthUint64) {
          return EFI_UNSUPPORTED;
        }
        This->MemWrite64(PeiServices, This, Address, CpuIoLoad<UINT64>(In));
        break;
    }
    Address += Strides.Device;
    In += Strides.Buffer;
  }
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI CpuIoIoReadBlock(EFI_PEI_SERVICES **PeiServices, PEI_CPU_IO_PPI *This,
                                   PEI_CPU_IO_PPI_WIDTH Width, UINT64 Address, UINTN Count,
                                   VOID *Buffer) {
  // Only the first address is checked; later ones wrap in the port primitives.
  if (Address > CPU_IO_PORT_LIMIT) {
    return EFI_INVALID_PARAMETER;
  }
  CpuIoStrides Strides;
  EFI_STATUS Status = CpuIoCheckBlock(This, Width, Address, Count, Buffer, &Strides);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  UINT8 *Out = (UINT8 *)Buffer;
  for (UINTN Element = 0; Element < Count; Element++) {
    switch (Width & 3) {
      case 0:
        CpuIoStore<UINT8>(Out, This->IoRead8(PeiServices, This, Address));
        break;
      case 1:
        CpuIoStore<UINT16>(Out, This->IoRead16(PeiServices, This, Address));
        break;
      case 2:
        CpuIoStore<UINT32>(Out, This->IoRead32(PeiServices, This, Address));
        break;
      default:
        return EFI_INVALID_PARAMETER;
    }
    Address += Strides.Device;
    Out += Strides.Buffer;
  }
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI CpuIoIoWriteBlock(EFI_PEI_SERVICES **PeiServices, PEI_CPU_IO_PPI *This,
                                    PEI_CPU_IO_PPI_WIDTH Width, UINT64 Address, UINTN Count,
                                    VOID *Buffer) {
  if (Address > CPU_IO_PORT_LIMIT) {
    return EFI_INVALID_PARAMETER;
  }
  CpuIoStrides Strides;
  EFI_STATUS Status = CpuIoCheckBlock(This, Width, Address, Count, Buffer, &Strides);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  const UINT8 *In = (const UINT8 *)Buffer;
  for (UINTN Element = 0; Element < Count; Element++) {
    switch (Width & 3) {
      case 0:
        This->IoWrite8(PeiServices, This, Address, CpuIoLoad<UINT8>(In));
        break;
      case 1:
        This->IoWrite16(PeiServices, This, Address, CpuIoLoad<UINT16>(In));
        break;
      case 2:
        This->IoWrite32(PeiServices, This, Address, CpuIoLoad<UINT32>(In));
        break;
      default:
        return EFI_INVALID_PARAMETER;
    }
    Address += Strides.Device;
    In += Strides.Buffer;
  }
  return EFI_SUCCESS;
}

}  // extern "C"
