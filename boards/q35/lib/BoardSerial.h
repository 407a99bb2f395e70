// Text on COM1 for the board's modules: the reset vector's last words and the
// hand-off report. Numbers are written in a fixed form so that a reader on the
// host can parse them.
#pragma once

#include "EfiTypes.h"

// COM1 through the platform's 16550 driver, which each module links. 115200 baud,
// 8N1; programming it again with the same settings is harmless, so every module
// that prints may call it.
VOID BoardSerialInit(VOID);
VOID BoardSerialWriteByte(UINT8 Byte);

VOID BoardPrint(const CHAR8 *Text);
// "\r\n": the line end a terminal expects.
VOID BoardPrintLineEnd(VOID);
// Digits upper-case hexadecimal digits (1 to 16), leading zeros kept, no prefix.
VOID BoardPrintHex(UINT64 Value, UINT32 Digits);
// "0x" and Digits hexadecimal digits.
VOID BoardPrintHex0x(UINT64 Value, UINT32 Digits);
VOID BoardPrintDecimal(UINT64 Value);
// The 8-4-4-4-12 form, upper case.
VOID BoardPrintGuid(const EFI_GUID *Guid);
