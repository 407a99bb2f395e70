// The read/write engine behind byte, word, dword, qword, port, wport, dport, msr,
// pci, dpci and rtc: a command picks an address space and a width, the engine
// picks the primitive from a table of five spaces by four widths. Reads print a
// dump (lower-case hexadecimal, a fixed number of elements per line); writes print
// nothing but the closing line feed.
#pragma once

#include "DebugAgentContext.h"
#include "agent/reports/ConsoleDump.h"

// AccessSpace values.
constexpr UINT32 ACCESS_SPACE_IO = 0;
constexpr UINT32 ACCESS_SPACE_MEMORY = 1;
constexpr UINT32 ACCESS_SPACE_MSR = 2;
constexpr UINT32 ACCESS_SPACE_PCI = 3;
constexpr UINT32 ACCESS_SPACE_CMOS = 4;
constexpr UINT32 ACCESS_SPACES = 5;

extern "C" {
// Runs the access the line describes: TRUE when it ran (also when it only printed
// the alignment message), FALSE when refused or given the wrong argument count.
BOOLEAN AccessCommand(DEBUG_AGENT_CONTEXT *Context);
// pci and dpci: bus, device, function[, register] turned into the configuration
// address; without a register the whole 256 bytes of the function.
BOOLEAN PciAccessCommand(DEBUG_AGENT_CONTEXT *Context);
}
