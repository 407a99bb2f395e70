// The chipset's reset and power controls the debug tools use: the reset-control
// register at 0xCF9 and the PM1 registers of the ACPI block.
#pragma once

#include "EfiTypes.h"
#include "platform/AcpiIoBlock.h"
#include "platform/ResetControlPort.h"

constexpr UINT8 RESET_TYPE_CONSOLE = 0x06;  // what the console and the host ask for

constexpr UINT16 PM1_STATUS_WAKE = 0x8000;
constexpr UINT16 PM1_STATUS_BIT11 = 0x0800;        // must be clear for a wake to count
constexpr UINT16 PM1_CONTROL_SLEEP_MASK = 0x3C00;  // sleep type (12:10) and sleep enable (13)
constexpr UINT16 PM1_CONTROL_SLEEP_TYPE_5 = 0x1400;
constexpr UINT16 PM1_CONTROL_SLEEP_TYPE_6 = 0x1800;
// LPC bridge register whose bit 1 says the last wake did not come from a sleep state.
constexpr UINT32 LPC_SLEEP_STATE_REGISTER = 0xA4;

// 0x02, then ResetType, to the reset-control register; the hardware resets.
VOID ResetSystemCf9(UINT8 ResetType);
// Sleep type 7 with sleep enable in PM1 control, keeping its other bits.
VOID PowerOffSystem(VOID);
// TRUE when the chipset shows a wake from sleep type 5 or 6.
BOOLEAN IsResumingFromSleep(VOID);
