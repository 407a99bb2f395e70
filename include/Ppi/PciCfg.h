// PCI configuration PPI, in the Framework layout.
#pragma once

#include "PeiServices.h"

// Describes access to PCI configuration space through three functions: read, write, and a modify
// that sets and clears bits in one call. Callers pack the target into a single 64-bit address,
// which PeiPciCfgAddress builds, and choose the access size with a width code.
typedef UINT32 PEI_PCI_CFG_PPI_WIDTH;
constexpr PEI_PCI_CFG_PPI_WIDTH PeiPciCfgWidthUint8 = 0;
constexpr PEI_PCI_CFG_PPI_WIDTH PeiPciCfgWidthUint16 = 1;
constexpr PEI_PCI_CFG_PPI_WIDTH PeiPciCfgWidthUint32 = 2;
constexpr PEI_PCI_CFG_PPI_WIDTH PeiPciCfgWidthUint64 = 3;

// Byte 0 register, 1 function, 2 device, 3 bus, 4..7 extended register.
typedef UINT64 PEI_PCI_CFG_PPI_PCI_ADDRESS;

// Bus 0, device 31, function 3, register 0x40 gives 0x001F0340. The extended register bytes stay
// 0.
constexpr PEI_PCI_CFG_PPI_PCI_ADDRESS PeiPciCfgAddress(UINT8 Bus, UINT8 Device, UINT8 Function,
                                                       UINT8 Register) {
  // Each part is widened before its shift. Shifted as an int, a bus of 0x80 would reach the sign
  // bit and spread into the upper four bytes.
  return (UINT64)Register | ((UINT64)Function << 8) | ((UINT64)Device << 16) | ((UINT64)Bus << 24);
}

typedef EFI_STATUS(EFIAPI *PEI_PCI_CFG_PPI_IO)(EFI_PEI_SERVICES **PeiServices,
                                               PEI_PCI_CFG_PPI *This, PEI_PCI_CFG_PPI_WIDTH Width,
                                               PEI_PCI_CFG_PPI_PCI_ADDRESS Address, VOID *Buffer);
typedef EFI_STATUS(EFIAPI *PEI_PCI_CFG_PPI_RW)(EFI_PEI_SERVICES **PeiServices,
                                               PEI_PCI_CFG_PPI *This, PEI_PCI_CFG_PPI_WIDTH Width,
                                               PEI_PCI_CFG_PPI_PCI_ADDRESS Address, UINT32 SetBits,
                                               UINT32 ClearBits);

struct PEI_PCI_CFG_PPI {
  PEI_PCI_CFG_PPI_IO Read;
  PEI_PCI_CFG_PPI_IO Write;
  PEI_PCI_CFG_PPI_RW Modify;
};
static_assert(sizeof(PEI_PCI_CFG_PPI) == 12);
