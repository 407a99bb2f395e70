// The block members of the CPU I/O PPI, built on the single accesses of the
// object they are called through, so that a PEIM that installs its own object
// with other single accesses reuses these loops.
#include "platform/ppi/CpuIoMembers.h"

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
// is refused: nothing sensible can be transferred through it. (A missing object
// is refused by each member before it reads its single accesses from it.)
EFI_STATUS CpuIoCheckBlock(PEI_CPU_IO_PPI_WIDTH Width, UINT64 Address, UINTN Count, VOID *Buffer,
                           CpuIoStrides *Strides) {
  EFI_STATUS Status = CpuIoCheckWidth(Width, Address, Strides);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  if (Count != 0 && Buffer == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  return EFI_SUCCESS;
}

// The single accesses one block member goes through. A 64-bit element is served
// only where Write64 is given and the width is the plain 64-bit one; any other
// 64-bit width is answered with Unserved before the first element moves.
struct CpuIoElementReaders {
  PEI_CPU_IO_PPI_READ8 Read8;
  PEI_CPU_IO_PPI_READ16 Read16;
  PEI_CPU_IO_PPI_READ32 Read32;
  EFI_STATUS Unserved;
};

struct CpuIoElementWriters {
  PEI_CPU_IO_PPI_WRITE8 Write8;
  PEI_CPU_IO_PPI_WRITE16 Write16;
  PEI_CPU_IO_PPI_WRITE32 Write32;
  PEI_CPU_IO_PPI_WRITE64 Write64;
  EFI_STATUS Unserved;
};

EFI_STATUS CpuIoReadElements(EFI_PEI_SERVICES **PeiServices, PEI_CPU_IO_PPI *This,
                             const CpuIoElementReaders &Readers, PEI_CPU_IO_PPI_WIDTH Width,
                             UINT64 Address, UINTN Count, VOID *Buffer) {
  CpuIoStrides Strides;
  EFI_STATUS Status = CpuIoCheckBlock(Width, Address, Count, Buffer, &Strides);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  UINT8 *Out = (UINT8 *)Buffer;
  for (UINTN Element = 0; Element < Count; Element++) {
    switch (Width & 3) {
      case 0:
        CpuIoStore<UINT8>(Out, Readers.Read8(PeiServices, This, Address));
        break;
      case 1:
        CpuIoStore<UINT16>(Out, Readers.Read16(PeiServices, This, Address));
        break;
      case 2:
        CpuIoStore<UINT32>(Out, Readers.Read32(PeiServices, This, Address));
        break;
      default:
        return Readers.Unserved;
    }
    Address += Strides.Device;
    Out += Strides.Buffer;
  }
  return EFI_SUCCESS;
}

EFI_STATUS CpuIoWriteElements(EFI_PEI_SERVICES **PeiServices, PEI_CPU_IO_PPI *This,
                              const CpuIoElementWriters &Writers, PEI_CPU_IO_PPI_WIDTH Width,
                              UINT64 Address, UINTN Count, VOID *Buffer) {
  CpuIoStrides Strides;
  EFI_STATUS Status = CpuIoCheckBlock(Width, Address, Count, Buffer, &Strides);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  const UINT8 *In = (const UINT8 *)Buffer;
  for (UINTN Element = 0; Element < Count; Element++) {
    switch (Width & 3) {
      case 0:
        Writers.Write8(PeiServices, This, Address, CpuIoLoad<UINT8>(In));
        break;
      case 1:
        Writers.Write16(PeiServices, This, Address, CpuIoLoad<UINT16>(In));
        break;
      case 2:
        Writers.Write32(PeiServices, This, Address, CpuIoLoad<UINT32>(In));
        break;
      default:
        if (Writers.Write64 == nullptr || Width != PeiCpuIoWidthUint64) {
          return Writers.Unserved;
        }
        Writers.Write64(PeiServices, This, Address, CpuIoLoad<UINT64>(In));
        break;
    }
    Address += Strides.Device;
    In += Strides.Buffer;
  }
  return EFI_SUCCESS;
}

}  // namespace

// Memory answers an unserved 64-bit width with EFI_UNSUPPORTED, I/O with
// EFI_INVALID_PARAMETER; only a memory write serves the plain 64-bit width.
extern "C" {

EFI_STATUS EFIAPI CpuIoMemReadBlock(EFI_PEI_SERVICES **PeiServices, PEI_CPU_IO_PPI *This,
                                    PEI_CPU_IO_PPI_WIDTH Width, UINT64 Address, UINTN Count,
                                    VOID *Buffer) {
  if (This == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  CpuIoElementReaders Readers = {This->MemRead8, This->MemRead16, This->MemRead32, EFI_UNSUPPORTED};
  return CpuIoReadElements(PeiServices, This, Readers, Width, Address, Count, Buffer);
}

EFI_STATUS EFIAPI CpuIoMemWriteBlock(EFI_PEI_SERVICES **PeiServices, PEI_CPU_IO_PPI *This,
                                     PEI_CPU_IO_PPI_WIDTH Width, UINT64 Address, UINTN Count,
                                     VOID *Buffer) {
  if (This == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  CpuIoElementWriters Writers = {This->MemWrite8, This->MemWrite16, This->MemWrite32,
                                 This->MemWrite64, EFI_UNSUPPORTED};
  return CpuIoWriteElements(PeiServices, This, Writers, Width, Address, Count, Buffer);
}

EFI_STATUS EFIAPI CpuIoIoReadBlock(EFI_PEI_SERVICES **PeiServices, PEI_CPU_IO_PPI *This,
                                   PEI_CPU_IO_PPI_WIDTH Width, UINT64 Address, UINTN Count,
                                   VOID *Buffer) {
  // Only the first address is checked; later ones wrap in the port primitives.
  if (Address > CPU_IO_PORT_LIMIT || This == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  CpuIoElementReaders Readers = {This->IoRead8, This->IoRead16, This->IoRead32,
                                 EFI_INVALID_PARAMETER};
  return CpuIoReadElements(PeiServices, This, Readers, Width, Address, Count, Buffer);
}

EFI_STATUS EFIAPI CpuIoIoWriteBlock(EFI_PEI_SERVICES **PeiServices, PEI_CPU_IO_PPI *This,
                                    PEI_CPU_IO_PPI_WIDTH Width, UINT64 Address, UINTN Count,
                                    VOID *Buffer) {
  if (Address > CPU_IO_PORT_LIMIT || This == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  CpuIoElementWriters Writers = {This->IoWrite8, This->IoWrite16, This->IoWrite32, nullptr,
                                 EFI_INVALID_PARAMETER};
  return CpuIoWriteElements(PeiServices, This, Writers, Width, Address, Count, Buffer);
}

}  // extern "C"
