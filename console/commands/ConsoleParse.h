// The console's argument syntax: a command name, an optional parenthesised list
// of up to four numbers or one quoted text, an optional "= value", an optional
// trailing count. Numbers are hexadecimal unless written 0n... (decimal); 0x...
// is hexadecimal too, and values wrap at 64 bits. Blanks are spaces and tabs.
//
// Each parser reads the command line into the parsed-argument fields of
// CONSOLE_LINE and says whether the line is accepted; none of them prints.
#pragma once

#include "DebugAgentContext.h"

constexpr UINT8 CONSOLE_DEFAULT_BASE = 16;

extern "C" {
// Characters consumed, the prefix included; 0 when no number starts at Text
// (Value is then unchanged). A prefix without digits consumes 2 and gives 0.
UINT8 ParseNumber(const CHAR8 *Text, UINT8 DefaultBase, UINT64 *Value);
BOOLEAN ParseArgumentList(CONSOLE_LINE *Line);
BOOLEAN FindAssignment(CONSOLE_LINE *Line);
BOOLEAN ParseAssignedValue(CONSOLE_LINE *Line);
BOOLEAN ParseRepeatCount(CONSOLE_LINE *Line);
BOOLEAN ParseSlotIndex(CONSOLE_LINE *Line);
BOOLEAN ParseEnableWord(CONSOLE_LINE *Line, UINT8 *Enable);

// The parsers of the command table.
BOOLEAN ParseGeneric(CONSOLE_LINE *Line);
BOOLEAN ParseBreakpoint(CONSOLE_LINE *Line);
BOOLEAN ParseSlot(CONSOLE_LINE *Line);
BOOLEAN ParseMemChannel(CONSOLE_LINE *Line);
BOOLEAN ParseMemTest(CONSOLE_LINE *Line);
BOOLEAN ParseNmi(CONSOLE_LINE *Line);
BOOLEAN ParseNvram(CONSOLE_LINE *Line);
BOOLEAN ParsePageInfo(CONSOLE_LINE *Line);
BOOLEAN ParsePort80(CONSOLE_LINE *Line);
BOOLEAN ParseReset(CONSOLE_LINE *Line);
BOOLEAN ParseSmcKey(CONSOLE_LINE *Line);
}

// Values the parsers leave for the handlers.
constexpr UINT64 CONSOLE_NMI_DISABLE = 0x10;
constexpr UINT64 CONSOLE_NMI_ENABLE = 0x11;
constexpr UINT64 CONSOLE_RESET_WARM = 0x06;
constexpr UINT64 CONSOLE_RESET_COLD = 0x0E;
constexpr UINT64 CONSOLE_RESET_REMEMBER = 'r';  // 0x72
constexpr UINT64 CONSOLE_PORT80_BREAK = 1;
constexpr UINT64 CONSOLE_PORT80_SHOW = 2;
constexpr UINT64 CONSOLE_PORT80_COMMAND = 4;
constexpr UINT64 CONSOLE_PAGE_PRESENT = 1;
constexpr UINT64 CONSOLE_PAGE_NOT_PRESENT = 2;
constexpr UINT64 CONSOLE_PAGE_READ = 3;
constexpr UINT64 CONSOLE_PAGE_WRITE = 4;
