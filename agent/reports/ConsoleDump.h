// The byte dump with a character column, for hexdump and for modules that dump a
// buffer through the agent's service interrupt.
#pragma once

#include "EfiTypes.h"

constexpr UINT32 CONSOLE_DUMP_BYTES_PER_LINE = 16;

extern "C" {
VOID ConsoleHexDump(UINT32 Address, UINT32 Count);
// '|', the bytes 0x20..0x7E as themselves and others as '.', a blank for each
// byte short of a full line, '|'.
VOID DumpAsciiColumn(UINT32 Address, UINT32 Count);
}
