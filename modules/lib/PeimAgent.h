// How a PEIM, on any board, hands text and status codes to the debug agent:
// through its software interrupt (AgentService.h), so that the agent formats and
// prints them and a module carries no formatting of its own. Every PEIM runs
// under the agent, so every PEIM may call these; the reset vector may not.
//
// Where the text goes differs:
//   PeimAgentPrint and PeimAgentDebug print through the agent's console output:
//   kept in its 4096-byte output ring (the console's bootlog replays it) and sent
//   on COM1 only while a terminal is present;
//   PeimAgentReportDebugCode and PeimAgentReportAssert report a status code
//   whose line goes straight to COM1, terminal or not, and is not kept in the ring.
#pragma once

#include "EfiTypes.h"
#include "StatusCodeTypes.h"

// Error levels of a debug message (the agent prints every level).
constexpr UINT32 PEIM_DEBUG_INFO = 0x00000040;
constexpr UINT32 PEIM_DEBUG_ERROR = 0x80000000;

// Debug messages reported by the board's PEIMs: software class, PEI module
// subclass, a debug code.
constexpr EFI_STATUS_CODE_VALUE PEIM_DEBUG_VALUE = 0x03030000;

// The longest format a debug record carries, its NUL included; a longer one is
// cut.
constexpr UINT32 PEIM_DEBUG_FORMAT_SIZE = 128;
// The longest file name and expression an assertion record carries, each with
// its NUL; longer ones are cut.
constexpr UINT32 PEIM_ASSERT_TEXT_SIZE = 96;

// The console's own print language (%c %s %u %x, widths, ll; lower-case
// hexadecimal, no CR added). Returns the characters printed.
UINT32 PeimAgentPrint(const CHAR8 *Format, ...);

// The formatting engine's language (Format.h: %a %g %r ..., upper-case
// hexadecimal, a CR before each LF of the format), at most 299 characters.
// Returns the bytes the engine stored, the NUL included.
UINT32 PeimAgentDebug(UINT32 ErrorLevel, const CHAR8 *Format, ...);

// A debug code with a debug record: Format and its argument slots (at most 24,
// the record's area; more are not taken) travel in the record, and the agent
// formats them with the formatting engine.
EFI_STATUS PeimAgentReportDebugCode(EFI_STATUS_CODE_VALUE Value, UINT32 ErrorLevel,
                                    const CHAR8 *Format, const UINT32 *Slots, UINT32 SlotCount);

// An assertion that failed: the unrecovered illegal-state error with its record
// (File, a source path without extension, Line and the failed Expression), which
// the agent prints as "ASSERT: File +Line: Expression". It only reports: the
// caller decides how to go on.
EFI_STATUS PeimAgentReportAssert(const CHAR8 *File, UINT32 Line, const CHAR8 *Expression);
