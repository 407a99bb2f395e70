// COM1 for the interim agent, on the platform's 16550 driver: just enough to say
// where an exception happened.
#pragma once

#include "EfiTypes.h"

// 115200 baud, 8 data bits, no parity, one stop bit, FIFOs on, interrupts off.
VOID InterimSerialInit(VOID);
VOID InterimSerialWriteText(const CHAR8 *Text);
// Digits hexadecimal digits of Value, upper case, leading zeros kept.
VOID InterimSerialWriteHex(UINT32 Value, UINT32 Digits);
