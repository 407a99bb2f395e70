// The chipset's LPC bridge at bus 0, device 31, function 0.
#pragma once

#include "platform/PciConfig.h"

constexpr UINT32 LPC_BRIDGE_BUS = 0;
constexpr UINT32 LPC_BRIDGE_DEVICE = 31;
constexpr UINT32 LPC_BRIDGE_FUNCTION = 0;

// The ACPI block's decode: its base (PMBASE), and the enable bit in the ACPI
// control register.
constexpr UINT32 LPC_ACPI_BASE_REGISTER = 0x40;
constexpr UINT32 LPC_ACPI_CONTROL_REGISTER = 0x44;
constexpr UINT8 LPC_ACPI_ENABLE = 0x80;

constexpr UINT32 LpcBridgeRegister(UINT32 Register) {
  return PciConfigAddress(LPC_BRIDGE_BUS, LPC_BRIDGE_DEVICE, LPC_BRIDGE_FUNCTION, Register);
}
