// PCI configuration cycles through CONFIG_ADDRESS (0xCF8) and CONFIG_DATA (0xCFC).
// Address is the whole CONFIG_ADDRESS value; callers set the enable bit themselves.
#pragma once

#include "EfiTypes.h"

constexpr UINT16 PCI_CONFIG_ADDRESS_PORT = 0xCF8;
constexpr UINT16 PCI_CONFIG_DATA_PORT = 0xCFC;

constexpr UINT32 PciConfigAddress(UINT32 Bus, UINT32 Device, UINT32 Function, UINT32 Register) {
  return 0x80000000u | (Bus << 16) | (Device << 11) | (Function << 8) | Register;
}

extern "C" {
UINT32 PciConfigRead32(UINT32 Address);
VOID PciConfigWrite32(UINT32 Address, UINT32 Value);
UINT8 PciConfigRead8(UINT32 Address);
VOID PciConfigWrite8(UINT32 Address, UINT8 Value);
}
