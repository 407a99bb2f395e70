// COM1 for the interim agent: just enough to say where an exception happened. It
// is the agent's own copy, so that agent/ can be replaced without leaving
// anything behind.
#pragma once

#include "EfiTypes.h"

constexpr UINT16 INTERIM_COM1_BASE = 0x3F8;

// 115200 baud, 8 data bits, no parity, one stop bit, FIFOs on, interrupts off.
VOID InterimSerialInit(VOID);
VOID InterimSerialWriteText(const CHAR8 *Text);
// Digits hexadecimal digits of Value, upper case, leading zeros kept.
VOID InterimSerialWriteHex(UINT32 Value, UINT32 Digits);
