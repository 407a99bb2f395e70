// The chipset's LPC bridge at bus 0, device 31, function 0.
#pragma once

#include "platform/PciConfig.h"

constexpr UINT32 LPC_BRIDGE_BUS = 0;
constexpr UINT32 LPC_BRIDGE_DEVICE = 31;
constexpr UINT32 LPC_BRIDGE_FUNCTION = 0;

constexpr UINT32 LpcBridgeRegister(UINT32 Register) {
  return PciConfigAddress(LPC_BRIDGE_BUS, LPC_BRIDGE_DEVICE, LPC_BRIDGE_FUNCTION, Register);
}
