// The chipset set-up the debug agent runs first at start-up: the ACPI I/O block
// (so the PM timer runs), the LPC bridge's decode windows, the
// configuration-port device moved to 0x2E, and one SMC read.
#pragma once

#include "EfiTypes.h"

VOID PlatformEarlyInit(VOID);
