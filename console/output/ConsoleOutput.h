// The console output that the whole agent prints through. Every character goes
// into the context's 4096-byte ring (OutputLog) and, only while a terminal is
// present, out on the serial line.
//
// ConsolePrintV has a format language of its own, smaller than the formatting
// engine's: '%', an optional decimal width (a leading 0 pads with zeros), an
// optional "ll" (a 64-bit argument in two 4-byte slots, low half first), then one
// of c, s, u, x (lower-case digits) or %. Any other letter prints nothing and takes
// no argument; a line feed is printed as it is.
#pragma once

#include "DebugAgentContext.h"

// Numbers are assembled in a field of this many characters: a width above it
// counts as this width. A 64-bit decimal has up to 20 digits, so the digit text
// itself is larger.
constexpr UINT32 CONSOLE_FIELD_CHARACTERS = 16;
constexpr UINT32 CONSOLE_NUMBER_TEXT_BYTES = 21;  // 20 digits and the NUL

extern "C" {
VOID ConsolePutChar(UINT8 Byte);
// Null or empty prints nothing. Returns the characters printed.
UINT32 ConsolePutString(const CHAR8 *Text);
// Arguments points at the first 4-byte argument slot. Returns the characters printed.
UINT32 ConsolePrintV(const CHAR8 *Format, const UINT32 *Arguments);
UINT32 ConsolePrint(const CHAR8 *Format, ...);
// Base 10 or 16, most significant digit first, NUL-terminated; Text has room for
// CONSOLE_NUMBER_TEXT_BYTES. Returns the number of digits (at least 1).
UINT8 NumberToText(UINT64 Value, UINT8 Base, CHAR8 *Text);
// Sends the whole ring to the serial line, oldest byte first (bytes never written
// are zeros), then a line feed. Nothing of it is recorded again.
VOID ConsoleReplayLog(DEBUG_AGENT_CONTEXT *Context);
}
