// The ACPI block of the ICH9 LPC bridge, which holds the PM timer that every
// calibrated wait of the firmware counts on.
#pragma once

#include "EfiTypes.h"

constexpr UINT16 BOARD_ACPI_PM_BASE = 0x1800;  // PM timer at +8

// Points PMBASE (00:1f.0 register 0x40) at BOARD_ACPI_PM_BASE and sets the ACPI
// enable bit (bit 7 of register 0x44), keeping that register's other bits.
VOID BoardEnableAcpiBlock(VOID);
