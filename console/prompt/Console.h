// The debug console: the prompt loop the agent enters when it stops the
// interrupted code, the line editor, and the command history.
//
// The line editor reads the serial line byte by byte: Ctrl-A and Ctrl-E go to the
// start and the end of the line, Backspace deletes before the cursor, CR or LF end
// the line, ESC ESC erases it, ESC [ A / B walk the history and ESC [ C / D move
// the cursor; 0xFA starts a remote-protocol packet, read and answered right there.
// Every other byte is a character of the line. What cannot be done (a full line, a
// cursor at the end, no older entry) is answered with BEL.
#pragma once

#include "DebugAgentContext.h"

constexpr UINT32 CONSOLE_LINE_CHARACTERS = CONSOLE_LINE_BYTES - 1;
constexpr UINT32 CONSOLE_HISTORY_MAX_ENTRIES = CONSOLE_HISTORY_ENTRIES - 1;

// Bytes of the terminal dialogue.
constexpr UINT8 CONSOLE_BEL = 0x07;
constexpr UINT8 CONSOLE_BS = 0x08;
constexpr UINT8 CONSOLE_CTRL_A = 0x01;
constexpr UINT8 CONSOLE_CTRL_E = 0x05;
constexpr UINT8 CONSOLE_LF = 0x0A;
constexpr UINT8 CONSOLE_CR = 0x0D;
constexpr UINT8 CONSOLE_ESC = 0x1B;

// Sent straight to the line, in place of the stop's report, when a fault inside a
// command line sent the agent back to its recovery point.
constexpr CHAR8 CONSOLE_RECOVERED_TEXT[] = "Exception occurred, recovering...\n";

extern "C" {
// Reports the stop, prompts and runs command lines until one of them (or the
// remote host) asks to resume; then returns.
VOID ConsoleRun(DEBUG_AGENT_CONTEXT *Context);
// Clears the command-line area and reads one edited line into it. After a remote
// packet that ended the console the line is empty.
VOID ConsoleReadLine(DEBUG_AGENT_CONTEXT *Context);
// Line is the 80-byte command line; *Cursor is the editing position.
VOID ConsoleEraseLine(CHAR8 *Line, UINT32 *Cursor);
VOID ConsoleInsertChar(CHAR8 *Line, UINT32 *Cursor, UINT8 Byte);
// Records a non-empty line as the newest entry, dropping what it overwrites.
VOID HistoryAdd(CONSOLE_HISTORY *History, const CHAR8 *Line);
// The entry StepsBack steps back (0 is the newest) as its ring start and length;
// FALSE when there is no such entry.
BOOLEAN HistoryEntry(const CONSOLE_HISTORY *History, UINT32 StepsBack, UINT32 *Start,
                     UINT32 *Length);
}
