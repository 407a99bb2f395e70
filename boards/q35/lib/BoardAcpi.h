// The ACPI block of the ICH9 LPC bridge, which holds the PM timer that every
// calibrated wait of the firmware counts on.
#pragma once

#include "EfiTypes.h"

// Points PMBASE at ACPI_IO_BASE (platform/AcpiIoBlock.h) and sets the ACPI enable
// bit, keeping the control register's other bits.
VOID BoardEnableAcpiBlock(VOID);
