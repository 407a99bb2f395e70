// The members of the CPU I/O PPI object by name, for the table that holds them and
// for tests that call one member directly.
#pragma once

#include "platform/ppi/CpuIoPpi.h"

extern "C" {
EFI_STATUS EFIAPI CpuIoMemReadBlock(EFI_PEI_SERVICES **PeiServices, PEI_CPU_IO_PPI *This,
                                    PEI_CPU_IO_PPI_WIDTH Width, UINT64 Address, UINTN Count,
                                    VOID *Buffer);
EFI_STATUS EFIAPI CpuIoMemWriteBlock(EFI_PEI_SERVICES **PeiServices, PEI_CPU_IO_PPI *This,
                                     PEI_CPU_IO_PPI_WIDTH Width, UINT64 Address, UINTN Count,
                                     VOID *Buffer);
EFI_STATUS EFIAPI CpuIoIoReadBlock(EFI_PEI_SERVICES **PeiServices, PEI_CPU_IO_PPI *This,
                                   PEI_CPU_IO_PPI_WIDTH Width, UINT64 Address, UINTN Count,
                                   VOID *Buffer);
EFI_STATUS EFIAPI CpuIoIoWriteBlock(EFI_PEI_SERVICES **PeiServices, PEI_CPU_IO_PPI *This,
                                    PEI_CPU_IO_PPI_WIDTH Width, UINT64 Address, UINTN Count,
                                    VOID *Buffer);

UINT8 EFIAPI CpuIoIoRead8(EFI_PEI_SERVICES **, PEI_CPU_IO_PPI *, UINT64 Address);
UINT16 EFIAPI CpuIoIoRead16(EFI_PEI_SERVICES **, PEI_CPU_IO_PPI *, UINT64 Address);
UINT32 EFIAPI CpuIoIoRead32(EFI_PEI_SERVICES **, PEI_CPU_IO_PPI *, UINT64 Address);
UINT64 EFIAPI CpuIoIoRead64(EFI_PEI_SERVICES **, PEI_CPU_IO_PPI *, UINT64 Address);
VOID EFIAPI CpuIoIoWrite8(EFI_PEI_SERVICES **, PEI_CPU_IO_PPI *, UINT64 Address, UINT8 Data);
VOID EFIAPI CpuIoIoWrite16(EFI_PEI_SERVICES **, PEI_CPU_IO_PPI *, UINT64 Address, UINT16 Data);
VOID EFIAPI CpuIoIoWrite32(EFI_PEI_SERVICES **, PEI_CPU_IO_PPI *, UINT64 Address, UINT32 Data);
VOID EFIAPI CpuIoIoWrite64(EFI_PEI_SERVICES **, PEI_CPU_IO_PPI *, UINT64 Address, UINT64 Data);
UINT8 EFIAPI CpuIoMemRead8(EFI_PEI_SERVICES **, PEI_CPU_IO_PPI *, UINT64 Address);
UINT16 EFIAPI CpuIoMemRead16(EFI_PEI_SERVICES **, PEI_CPU_IO_PPI *, UINT64 Address);
UINT32 EFIAPI CpuIoMemRead32(EFI_PEI_SERVICES **, PEI_CPU_IO_PPI *, UINT64 Address);
UINT64 EFIAPI CpuIoMemRead64(EFI_PEI_SERVICES **, PEI_CPU_IO_PPI *, UINT64 Address);
VOID EFIAPI CpuIoMemWrite8(EFI_PEI_SERVICES **, PEI_CPU_IO_PPI *, UINT64 Address, UINT8 Data);
VOID EFIAPI CpuIoMemWrite16(EFI_PEI_SERVICES **, PEI_CPU_IO_PPI *, UINT64 Address, UINT16 Data);
VOID EFIAPI CpuIoMemWrite32(EFI_PEI_SERVICES **, PEI_CPU_IO_PPI *, UINT64 Address, UINT32 Data);
VOID EFIAPI CpuIoMemWrite64(EFI_PEI_SERVICES **, PEI_CPU_IO_PPI *, UINT64 Address, UINT64 Data);
}
