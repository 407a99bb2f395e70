// What the library of the board being built gives the code that knows no board
// (the core, the debug layer, the modules any board's image holds): text on COM1,
// the end of a QEMU run through the isa-debug-exit port (DebugExitPort.h), and the
// end of a dead end the core names. Each board has one such library
// (boards/<board>/lib); the build setting PEI_BOARD chooses the board, and with
// it the library everything here links.
#pragma once

#include "EfiTypes.h"

// COM1 through the chipset's 16550 driver. 115200 baud, 8N1; programming it again
// with the same settings is harmless, so every module that prints may call it.
VOID BoardSerialInit(VOID);
VOID BoardSerialWriteByte(UINT8 Byte);

// Numbers are written in a fixed form so that a reader on the host can parse them.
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

// Writes Value to the exit port (each board's description lists the values with
// their words). Without the exit device (real hardware, another machine) there is
// nowhere to go, so it halts.
[[noreturn]] VOID BoardDebugExit(UINT8 Value);
// "dead end 0xNN: Text" on COM1, then Value on the exit port.
[[noreturn]] VOID BoardDeadEndReport(UINT8 Value, const CHAR8 *Text);

// The dead ends the core names, which the board ends in its own words and values.
// The core's main function came back on the permanent-memory stack, where nothing
// called it: there was no DXE IPL to hand off to, or its entry returned.
constexpr UINT32 BOARD_DEAD_END_CORE_RETURNED = 1;
extern "C" [[noreturn]] VOID BoardDeadEnd(UINT32 DeadEnd);
