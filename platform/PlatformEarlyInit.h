// The chipset set-up the debug agent runs first at start-up: the ACPI I/O block at
// 0x1800 (so the PM timer runs), the LPC bridge's decode windows, the
// configuration-port device moved to 0x2E, and one SMC read.
#pragma once

#include "EfiTypes.h"

constexpr UINT32 LPC_ACPI_BASE_REGISTER = 0x40;
constexpr UINT32 LPC_ACPI_CONTROL_REGISTER = 0x44;
constexpr UINT8 LPC_ACPI_ENABLE = 0x80;

VOID PlatformEarlyInit(VOID);
