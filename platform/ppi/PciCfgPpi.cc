// The PCI configuration PPI. Every port access goes through the CPU I/O PPI that
// the services table names, so a PEIM that replaces that PPI sees these cycles too.
#include "platform/ppi/CpuIoPpi.h"

namespace {

constexpr UINT16 PCI_CFG_ADDRESS_PORT = 0xCF8;
constexpr UINT16 PCI_CFG_DATA_PORT = 0xCFC;

// Bus byte 3, device byte 2 (bits 4:0), function byte 1 (bits 2:0), register
// byte 0 (dword part only); the extended register is not reachable through 0xCF8.
UINT32 PciCfgConfigAddress(PEI_PCI_CFG_PPI_PCI_ADDRESS Address) {
  UINT32 Bus = (UINT32)(Address >> 24) & 0xFF;
  UINT32 Device = (UINT32)(Address >> 16) & 0x1F;
  UINT32 Function = (UINT32)(Address >> 8) & 0x07;
  UINT32 Register = (UINT32)Address & 0xFC;
  return 0x80000000u | (Bus << 16) | (Device << 11) | (Function << 8) | Register;
}

PEI_CPU_IO_PPI *PciCfgCpuIo(EFI_PEI_SERVICES **PeiServices) {
  if (PeiServices == nullptr || *PeiServices == nullptr) {
    return nullptr;
  }
  return (*PeiServices)->CpuIo;
}

// One configuration cycle. CONFIG_ADDRESS is written before the width is looked
// at, so a refused width still leaves that write behind. No alignment is asked
// for: a 16-bit access at register offset 3 goes to port 0xCFF as it is.
EFI_STATUS PciCfgAccess(EFI_PEI_SERVICES **PeiServices, bool Write, PEI_PCI_CFG_PPI_WIDTH Width,
                        PEI_PCI_CFG_PPI_PCI_ADDRESS Address, VOID *Buffer) {
  PEI_CPU_IO_PPI *CpuIo = PciCfgCpuIo(PeiServices);
  if (CpuIo == nullptr || Buffer == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  CpuIo->IoWrite32(PeiServices, CpuIo, PCI_CFG_ADDRESS_PORT, PciCfgConfigAddress(Address));
  UINT64 DataPort = PCI_CFG_DATA_PORT | ((UINT32)Address & 3);
  UINT8 *Bytes = (UINT8 *)Buffer;
  switch (Width) {
    case PeiPciCfgWidthUint8:
      if (Write) {
        CpuIo->IoWrite8(PeiServices, CpuIo, DataPort, Bytes[0]);
      } else {
        Bytes[0] = CpuIo->IoRead8(PeiServices, CpuIo, DataPort);
      }
      return EFI_SUCCESS;
    case PeiPciCfgWidthUint16: {
      UINT16 Value;
      if (Write) {
        __builtin_memcpy(&Value, Bytes, sizeof(Value));
        CpuIo->IoWrite16(PeiServices, CpuIo, DataPort, Value);
      } else {
        Value = CpuIo->IoRead16(PeiServices, CpuIo, DataPort);
        __builtin_memcpy(Bytes, &Value, sizeof(Value));
      }
      return EFI_SUCCESS;
    }
    case PeiPciCfgWidthUint32: {
      UINT32 Value;
      if (Write) {
        __builtin_memcpy(&Value, Bytes, sizeof(Value));
        CpuIo->IoWrite32(PeiServices, CpuIo, DataPort, Value);
      } else {
        Value = CpuIo->IoRead32(PeiServices, CpuIo, DataPort);
        __builtin_memcpy(Bytes, &Value, sizeof(Value));
      }
      return EFI_SUCCESS;
    }
    default:
      return EFI_INVALID_PARAMETER;
  }
}

}  // namespace

extern "C" {

EFI_STATUS EFIAPI PciCfgRead(EFI_PEI_SERVICES **PeiServices, PEI_PCI_CFG_PPI *,
                             PEI_PCI_CFG_PPI_WIDTH Width, PEI_PCI_CFG_PPI_PCI_ADDRESS Address,
                             VOID *Buffer) {
  return PciCfgAccess(PeiServices, false, Width, Address, Buffer);
}

EFI_STATUS EFIAPI PciCfgWrite(EFI_PEI_SERVICES **PeiServices, PEI_PCI_CFG_PPI *,
                              PEI_PCI_CFG_PPI_WIDTH Width, PEI_PCI_CFG_PPI_PCI_ADDRESS Address,
                              VOID *Buffer) {
  return PciCfgAccess(PeiServices, true, Width, Address, Buffer);
}

// The read's status is not looked at: a refused width shows in the write's
// status, after CONFIG_ADDRESS has been written twice.
EFI_STATUS EFIAPI PciCfgModify(EFI_PEI_SERVICES **PeiServices, PEI_PCI_CFG_PPI *,
                               PEI_PCI_CFG_PPI_WIDTH Width, PEI_PCI_CFG_PPI_PCI_ADDRESS Address,
                               UINT32 SetBits, UINT32 ClearBits) {
  UINT32 Scratch = 0;
  PciCfgAccess(PeiServices, false, Width, Address, &Scratch);
  Scratch = (Scratch & ~ClearBits) | SetBits;
  return PciCfgAccess(PeiServices, true, Width, Address, &Scratch);
}

}  // extern "C"

const PEI_PCI_CFG_PPI gPeiPciCfgPpi = {PciCfgRead, PciCfgWrite, PciCfgModify};
