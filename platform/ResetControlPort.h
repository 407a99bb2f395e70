// The chipset's reset-control register, for the firmware that resets through it
// and the simulated machine that answers it.
#pragma once

#include "EfiTypes.h"

constexpr UINT16 RESET_CONTROL_PORT = 0xCF9;
constexpr UINT8 RESET_CONTROL_SYSTEM_RESET = 0x02;  // written before the reset type
