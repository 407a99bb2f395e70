// The single accesses of the CPU I/O PPI: one primitive each. The services and
// This arguments are not needed; the port number is the address's low 16 bits and
// a memory address its low 32 bits.
#include "platform/Mmio.h"
#include "platform/PortIo.h"
#include "platform/ppi/CpuIoMembers.h"

extern "C" {

UINT8 EFIAPI CpuIoIoRead8(EFI_PEI_SERVICES **, PEI_CPU_IO_PPI *, UINT64 Address) {
  return PortIn8((UINT16)Address);
}

UINT16 EFIAPI CpuIoIoRead16(EFI_PEI_SERVICES **, PEI_CPU_IO_PPI *, UINT64 Address) {
  return PortIn16((UINT16)Address);
}

UINT32 EFIAPI CpuIoIoRead32(EFI_PEI_SERVICES **, PEI_CPU_IO_PPI *, UINT64 Address) {
  return PortIn32((UINT16)Address);
}

// There is no 64-bit port access on IA-32.
UINT64 EFIAPI CpuIoIoRead64(EFI_PEI_SERVICES **, PEI_CPU_IO_PPI *, UINT64) { return 0; }

VOID EFIAPI CpuIoIoWrite8(EFI_PEI_SERVICES **, PEI_CPU_IO_PPI *, UINT64 Address, UINT8 Data) {
  PortOut8((UINT16)Address, Data);
}

VOID EFIAPI CpuIoIoWrite16(EFI_PEI_SERVICES **, PEI_CPU_IO_PPI *, UINT64 Address, UINT16 Data) {
  PortOut16((UINT16)Address, Data);
}

VOID EFIAPI CpuIoIoWrite32(EFI_PEI_SERVICES **, PEI_CPU_IO_PPI *, UINT64 Address, UINT32 Data) {
  PortOut32((UINT16)Address, Data);
}

VOID EFIAPI CpuIoIoWrite64(EFI_PEI_SERVICES **, PEI_CPU_IO_PPI *, UINT64, UINT64) {}

UINT8 EFIAPI CpuIoMemRead8(EFI_PEI_SERVICES **, PEI_CPU_IO_PPI *, UINT64 Address) {
  return MmioRead8((UINT32)Address);
}

UINT16 EFIAPI CpuIoMemRead16(EFI_PEI_SERVICES **, PEI_CPU_IO_PPI *, UINT64 Address) {
  return MmioRead16((UINT32)Address);
}

UINT32 EFIAPI CpuIoMemRead32(EFI_PEI_SERVICES **, PEI_CPU_IO_PPI *, UINT64 Address) {
  return MmioRead32((UINT32)Address);
}

// Not served: it answers 0 without touching memory.
UINT64 EFIAPI CpuIoMemRead64(EFI_PEI_SERVICES **, PEI_CPU_IO_PPI *, UINT64) { return 0; }

VOID EFIAPI CpuIoMemWrite8(EFI_PEI_SERVICES **, PEI_CPU_IO_PPI *, UINT64 Address, UINT8 Data) {
  MmioWrite8((UINT32)Address, Data);
}

VOID EFIAPI CpuIoMemWrite16(EFI_PEI_SERVICES **, PEI_CPU_IO_PPI *, UINT64 Address, UINT16 Data) {
  MmioWrite16((UINT32)Address, Data);
}

VOID EFIAPI CpuIoMemWrite32(EFI_PEI_SERVICES **, PEI_CPU_IO_PPI *, UINT64 Address, UINT32 Data) {
  MmioWrite32((UINT32)Address, Data);
}

// High dword first, as MmioWrite64 does.
VOID EFIAPI CpuIoMemWrite64(EFI_PEI_SERVICES **, PEI_CPU_IO_PPI *, UINT64 Address, UINT64 Data) {
  MmioWrite64((UINT32)Address, Data);
}

}  // extern "C"
