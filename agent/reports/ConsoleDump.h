// Dumps through the console output: the byte dump with a character column, for
// hexdump and for modules that dump a buffer through the agent's service
// interrupt; and the elements of a dump of any width, for the access commands.
#pragma once

#include "EfiTypes.h"

constexpr UINT32 CONSOLE_DUMP_BYTES_PER_LINE = 16;

// The widths of a dump (the access commands' AccessWidth).
constexpr UINT32 ACCESS_WIDTH_BYTE = 0;
constexpr UINT32 ACCESS_WIDTH_WORD = 1;
constexpr UINT32 ACCESS_WIDTH_DWORD = 2;
constexpr UINT32 ACCESS_WIDTH_QWORD = 3;
constexpr UINT32 ACCESS_WIDTHS = 4;

extern "C" {
// One element of a dump (lower-case hexadecimal, a fixed number of elements per
// line for each width); a new line with its address starts every full line.
VOID DumpElement(UINT32 Width, UINT32 Base, UINT32 Index, UINT32 Step, UINT64 Value);
VOID ConsoleHexDump(UINT32 Address, UINT32 Count);
// '|', the bytes 0x20..0x7E as themselves and others as '.', a blank for each
// byte short of a full line, '|'.
VOID DumpAsciiColumn(UINT32 Address, UINT32 Count);
}
