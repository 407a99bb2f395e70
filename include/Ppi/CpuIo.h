// CPU I/O PPI: port and memory access for PEIMs, in the Framework layout.
#pragma once

#include "PeiServices.h"

// Describes how PEIMs reach I/O ports and memory-mapped registers through one structure of
// function pointers. The Mem and Io pairs move a run of elements whose size and stepping the width
// code selects, and return a status; the remaining functions move a single value of fixed size.
// Each call passes the services pointer and the PPI itself before the address.
typedef UINT32 PEI_CPU_IO_PPI_WIDTH;
constexpr PEI_CPU_IO_PPI_WIDTH PeiCpuIoWidthUint8 = 0;
constexpr PEI_CPU_IO_PPI_WIDTH PeiCpuIoWidthUint16 = 1;
constexpr PEI_CPU_IO_PPI_WIDTH PeiCpuIoWidthUint32 = 2;
constexpr PEI_CPU_IO_PPI_WIDTH PeiCpuIoWidthUint64 = 3;
// Width codes come in groups of four: the low two bits give the element size as 1 << (Width & 3),
// the bits above them the mode. Code 6 is thus a 4-byte FIFO access, where the address stays put
// and the buffer advances; code 10 is a 4-byte fill, where the buffer stays put and the address
// advances.
constexpr PEI_CPU_IO_PPI_WIDTH PeiCpuIoWidthFifoUint8 = 4;
constexpr PEI_CPU_IO_PPI_WIDTH PeiCpuIoWidthFifoUint16 = 5;
constexpr PEI_CPU_IO_PPI_WIDTH PeiCpuIoWidthFifoUint32 = 6;
constexpr PEI_CPU_IO_PPI_WIDTH PeiCpuIoWidthFifoUint64 = 7;
constexpr PEI_CPU_IO_PPI_WIDTH PeiCpuIoWidthFillUint8 = 8;
constexpr PEI_CPU_IO_PPI_WIDTH PeiCpuIoWidthFillUint16 = 9;
constexpr PEI_CPU_IO_PPI_WIDTH PeiCpuIoWidthFillUint32 = 10;
constexpr PEI_CPU_IO_PPI_WIDTH PeiCpuIoWidthFillUint64 = 11;
// An upper bound for checking a width, not a width itself.
constexpr PEI_CPU_IO_PPI_WIDTH PeiCpuIoWidthMaximum = 12;

// Count is in elements, not bytes: PeiCpuIoWidthUint32 with a Count of 3 moves 12 bytes. Buffer is
// the destination for Read and the source for Write.
typedef EFI_STATUS(EFIAPI *PEI_CPU_IO_PPI_IO_MEM)(EFI_PEI_SERVICES **PeiServices,
                                                  PEI_CPU_IO_PPI *This, PEI_CPU_IO_PPI_WIDTH Width,
                                                  UINT64 Address, UINTN Count, VOID *Buffer);

struct PEI_CPU_IO_PPI_ACCESS {
  PEI_CPU_IO_PPI_IO_MEM Read;
  PEI_CPU_IO_PPI_IO_MEM Write;
};

// The single-value calls return data or nothing, so a caller cannot learn of a failure from them.
typedef UINT8(EFIAPI *PEI_CPU_IO_PPI_READ8)(EFI_PEI_SERVICES **, PEI_CPU_IO_PPI *, UINT64);
typedef UINT16(EFIAPI *PEI_CPU_IO_PPI_READ16)(EFI_PEI_SERVICES **, PEI_CPU_IO_PPI *, UINT64);
typedef UINT32(EFIAPI *PEI_CPU_IO_PPI_READ32)(EFI_PEI_SERVICES **, PEI_CPU_IO_PPI *, UINT64);
typedef UINT64(EFIAPI *PEI_CPU_IO_PPI_READ64)(EFI_PEI_SERVICES **, PEI_CPU_IO_PPI *, UINT64);
typedef VOID(EFIAPI *PEI_CPU_IO_PPI_WRITE8)(EFI_PEI_SERVICES **, PEI_CPU_IO_PPI *, UINT64, UINT8);
typedef VOID(EFIAPI *PEI_CPU_IO_PPI_WRITE16)(EFI_PEI_SERVICES **, PEI_CPU_IO_PPI *, UINT64, UINT16);
typedef VOID(EFIAPI *PEI_CPU_IO_PPI_WRITE32)(EFI_PEI_SERVICES **, PEI_CPU_IO_PPI *, UINT64, UINT32);
typedef VOID(EFIAPI *PEI_CPU_IO_PPI_WRITE64)(EFI_PEI_SERVICES **, PEI_CPU_IO_PPI *, UINT64, UINT64);

struct PEI_CPU_IO_PPI {
  PEI_CPU_IO_PPI_ACCESS Mem;
  PEI_CPU_IO_PPI_ACCESS Io;
  PEI_CPU_IO_PPI_READ8 IoRead8;
  PEI_CPU_IO_PPI_READ16 IoRead16;
  PEI_CPU_IO_PPI_READ32 IoRead32;
  PEI_CPU_IO_PPI_READ64 IoRead64;
  PEI_CPU_IO_PPI_WRITE8 IoWrite8;
  PEI_CPU_IO_PPI_WRITE16 IoWrite16;
  PEI_CPU_IO_PPI_WRITE32 IoWrite32;
  PEI_CPU_IO_PPI_WRITE64 IoWrite64;
  PEI_CPU_IO_PPI_READ8 MemRead8;
  PEI_CPU_IO_PPI_READ16 MemRead16;
  PEI_CPU_IO_PPI_READ32 MemRead32;
  PEI_CPU_IO_PPI_READ64 MemRead64;
  PEI_CPU_IO_PPI_WRITE8 MemWrite8;
  PEI_CPU_IO_PPI_WRITE16 MemWrite16;
  PEI_CPU_IO_PPI_WRITE32 MemWrite32;
  PEI_CPU_IO_PPI_WRITE64 MemWrite64;
};
static_assert(sizeof(PEI_CPU_IO_PPI) == 80);
static_assert(offsetof(PEI_CPU_IO_PPI, IoRead8) == 16);
static_assert(offsetof(PEI_CPU_IO_PPI, MemWrite64) == 76);
