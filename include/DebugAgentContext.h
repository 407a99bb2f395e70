// The debug agent's block: everything the agent, the console and the remote
// protocol keep between calls, followed by the interrupt descriptor table the
// agent owns. The image has no writable globals, so the block is found through the
// IDT register: the IDT sits at a fixed distance after the block's start. Other
// modules reach it the same way, or through the address published in a GUID HOB
// once it has moved to permanent memory. Every record here is packed: peers read it
// by offset, and several fields are unaligned.
#pragma once

#include "EfiTypes.h"
#include "Ia32Descriptors.h"
#include "JumpBufferRecord.h"
#include "RemotePacket.h"
#include "SystemContext.h"

constexpr UINT32 DEBUG_AGENT_SIGNATURE = 0x21514756;  // 'V' 'G' 'Q' '!'
constexpr UINT32 DEBUG_AGENT_HEADER_VALUE = 12;
constexpr UINT32 DEBUG_AGENT_CONTEXT_SIZE = 0x1264;  // what moves with the block
constexpr UINT32 DEBUG_AGENT_BLOCK_SIZE = 0x1398;
constexpr UINT32 DEBUG_AGENT_IDT_OFFSET = 0x1270;  // IDT base - this = the block
constexpr UINT32 DEBUG_AGENT_IDT_VECTORS = 34;
constexpr UINT16 DEBUG_AGENT_IDT_LIMIT = DEBUG_AGENT_IDT_VECTORS * 8 - 1;

constexpr UINT32 CONSOLE_OUTPUT_LOG_SIZE = 4096;
constexpr UINT32 CONSOLE_LINE_BYTES = 80;  // 79 characters and the NUL
constexpr UINT32 CONSOLE_HISTORY_TEXT_BYTES = 128;
constexpr UINT32 CONSOLE_HISTORY_ENTRIES = 20;  // bounds; at most 19 entries are kept
constexpr UINT32 BREAKPOINT_SLOTS = 4;

// The command line and what the command table's parsers read out of it. Cleared
// before every line.
struct __attribute__((packed)) CONSOLE_LINE {
  CHAR8 CommandLine[CONSOLE_LINE_BYTES];  // 0x00
  UINT8 ParsePosition;                    // 0x50 next character to parse
  UINT8 NameLength;                       // 0x51 set by the dispatcher
  UINT8 ArgumentCount;                    // 0x52
  UINT64 Arguments[4];                    // 0x53
  CHAR8 StringArgument[80];               // 0x73 the last quoted argument
  UINT32 AccessWidth;                     // 0xC3
  UINT32 AccessSpace;                     // 0xC7
  UINT64 RepeatCount;                     // 0xCB 1 when none is given
  UINT64 AssignedValue;                   // 0xD3 the number after '='
  UINT32 SlotIndex;                       // 0xDB the number after '['
  UINT8 HasAssignment;                    // 0xDF
  UINT8 HasIndex;                         // 0xE0
};
static_assert(sizeof(CONSOLE_LINE) == 225);
static_assert(offsetof(CONSOLE_LINE, ParsePosition) == 0x50);
static_assert(offsetof(CONSOLE_LINE, NameLength) == 0x51);
static_assert(offsetof(CONSOLE_LINE, ArgumentCount) == 0x52);
static_assert(offsetof(CONSOLE_LINE, Arguments) == 0x53);
static_assert(offsetof(CONSOLE_LINE, StringArgument) == 0x73);
static_assert(offsetof(CONSOLE_LINE, AccessWidth) == 0xC3);
static_assert(offsetof(CONSOLE_LINE, AccessSpace) == 0xC7);
static_assert(offsetof(CONSOLE_LINE, RepeatCount) == 0xCB);
static_assert(offsetof(CONSOLE_LINE, AssignedValue) == 0xD3);
static_assert(offsetof(CONSOLE_LINE, SlotIndex) == 0xDB);
static_assert(offsetof(CONSOLE_LINE, HasAssignment) == 0xDF);
static_assert(offsetof(CONSOLE_LINE, HasIndex) == 0xE0);

// Past command lines, back to back in a 128-byte ring. HistoryBounds[0] is where
// the next line starts; HistoryBounds[k] (k = 1..HistoryCount) starts the k-th
// newest entry, which ends at HistoryBounds[k - 1].
struct __attribute__((packed)) CONSOLE_HISTORY {
  CHAR8 HistoryText[CONSOLE_HISTORY_TEXT_BYTES];  // 0
  UINT8 HistoryBounds[CONSOLE_HISTORY_ENTRIES];   // 128
  UINT8 HistoryCount;                             // 148
  UINT8 HistoryBrowse;                            // 149 entries back being shown
};
static_assert(sizeof(CONSOLE_HISTORY) == 150);
static_assert(offsetof(CONSOLE_HISTORY, HistoryBounds) == 128);
static_assert(offsetof(CONSOLE_HISTORY, HistoryCount) == 148);
static_assert(offsetof(CONSOLE_HISTORY, HistoryBrowse) == 149);

// One hardware breakpoint: the slot number is the debug register number; Type and
// Length are the DR7 R/W and LEN codes.
struct __attribute__((packed)) BREAKPOINT_SLOT {
  UINT32 Address;  // 0 linear address, or the I/O port for type 2
  UINT8 Enabled;   // 4 the slot's enable bits are set in the saved DR7
  UINT8 Valid;     // 5 the slot holds a breakpoint
  UINT32 Type;     // 6 0 execute, 1 write, 2 I/O, 3 read or write; 4 once cleared
  UINT32 Length;   // 10 0 one byte, 1 two, 3 four, 2 eight
};
static_assert(sizeof(BREAKPOINT_SLOT) == 14);
static_assert(offsetof(BREAKPOINT_SLOT, Enabled) == 4);
static_assert(offsetof(BREAKPOINT_SLOT, Valid) == 5);
static_assert(offsetof(BREAKPOINT_SLOT, Type) == 6);
static_assert(offsetof(BREAKPOINT_SLOT, Length) == 10);

// A slot's type is the DR7 R/W code it loads.
constexpr UINT32 BREAKPOINT_TYPE_EXECUTE = DR7_RW_EXECUTE;
constexpr UINT32 BREAKPOINT_TYPE_WRITE = DR7_RW_WRITE;
constexpr UINT32 BREAKPOINT_TYPE_IO = DR7_RW_IO;
constexpr UINT32 BREAKPOINT_TYPE_ACCESS = DR7_RW_READ_WRITE;
constexpr UINT32 BREAKPOINT_TYPE_CLEARED = 4;
constexpr UINT8 PORT80_WATCH_SLOT = 3;

// The remote protocol's state: the packet header received in place and rewritten
// for the reply, then what the agent keeps from the host between packets.
struct __attribute__((packed)) REMOTE_STATE {
  REMOTE_PACKET_HEADER Packet;  // 0x00
  UINT16 ReplyPort;             // 0x32 kept byte-swapped: the header gets the host's order
  UINT8 HostAttached;           // 0x34
  UINT32 HostAddress;           // 0x35 kept at connect, for notifications
  UINT16 NotifyPort;            // 0x39 kept like ReplyPort
  UINT8 NotifySequence;         // 0x3B
  UINT8 ReplyOpen;              // 0x3C a reply header is out, its end byte is not
};
static_assert(sizeof(REMOTE_STATE) == 61);
static_assert(offsetof(REMOTE_STATE, ReplyPort) == 0x32);
static_assert(offsetof(REMOTE_STATE, HostAttached) == 0x34);
static_assert(offsetof(REMOTE_STATE, HostAddress) == 0x35);
static_assert(offsetof(REMOTE_STATE, NotifyPort) == 0x39);
static_assert(offsetof(REMOTE_STATE, NotifySequence) == 0x3B);
static_assert(offsetof(REMOTE_STATE, ReplyOpen) == 0x3C);

// The exception being handled. SystemContext points at the interrupted state
// (EFI_SYSTEM_CONTEXT_IA32 for Architecture 0, the X64 layout for 1), or is null
// when no exception or service call is in progress.
struct __attribute__((packed)) EXCEPTION_RECORD {
  UINT32 Architecture;
  UINT32 Vector;
  VOID *SystemContext;
};
static_assert(sizeof(EXCEPTION_RECORD) == 12);

constexpr UINT32 EXCEPTION_ARCHITECTURE_IA32 = 0;
constexpr UINT32 EXCEPTION_ARCHITECTURE_X64 = 1;

struct __attribute__((packed)) DEBUG_AGENT_CONTEXT {
  UINT32 Signature;                               // 0x0000
  UINT32 HeaderValue;                             // 0x0004
  UINT8 DebugAccessAllowed;                       // 0x0008 the flash unlock marker matched
  UINT8 ConsoleExit;                              // 0x0009 non-zero ends the console loop
  UINT32 ExceptionCount;                          // 0x000A console entries so far
  UINT32 LastPort80Value;                         // 0x000E
  UINT8 Unassigned;                               // 0x0012
  UINT8 TerminalPresent;                          // 0x0013 console output reaches the line
  UINT8 MarkerMode;                               // 0x0014 the host reads boot-log markers
  UINT8 OutputLog[CONSOLE_OUTPUT_LOG_SIZE];       // 0x0015 every character printed
  UINT32 OutputLogIndex;                          // 0x1015 next write position
  CONSOLE_LINE Line;                              // 0x1019
  CONSOLE_HISTORY History;                        // 0x10FA
  BREAKPOINT_SLOT Breakpoints[BREAKPOINT_SLOTS];  // 0x1190
  CHAR8 Port80Command[80];                        // 0x11C8 run on each watched write
  UINT32 Port80Watch;                             // 0x1218 PORT80_WATCH_* bits
  UINT32 Port80BreakValue;                        // 0x121C
  REMOTE_STATE RemoteState;                       // 0x1220
  UINT32 DebugFeatureFlags;                       // 0x125D DEBUG_FEATURE_* bits
  UINT8 ChannelDisableMask;                       // 0x1261 kept for other modules
  UINT8 MemoryTestEnable;                         // 0x1262 kept for other modules
  UINT8 NvramFlags;                               // 0x1263 kept for other modules
};
static_assert(sizeof(DEBUG_AGENT_CONTEXT) == DEBUG_AGENT_CONTEXT_SIZE);
static_assert(offsetof(DEBUG_AGENT_CONTEXT, HeaderValue) == 0x0004);
static_assert(offsetof(DEBUG_AGENT_CONTEXT, DebugAccessAllowed) == 0x0008);
static_assert(offsetof(DEBUG_AGENT_CONTEXT, ConsoleExit) == 0x0009);
static_assert(offsetof(DEBUG_AGENT_CONTEXT, ExceptionCount) == 0x000A);
static_assert(offsetof(DEBUG_AGENT_CONTEXT, LastPort80Value) == 0x000E);
static_assert(offsetof(DEBUG_AGENT_CONTEXT, TerminalPresent) == 0x0013);
static_assert(offsetof(DEBUG_AGENT_CONTEXT, MarkerMode) == 0x0014);
static_assert(offsetof(DEBUG_AGENT_CONTEXT, OutputLog) == 0x0015);
static_assert(offsetof(DEBUG_AGENT_CONTEXT, OutputLogIndex) == 0x1015);
static_assert(offsetof(DEBUG_AGENT_CONTEXT, Line) == 0x1019);
static_assert(offsetof(DEBUG_AGENT_CONTEXT, History) == 0x10FA);
static_assert(offsetof(DEBUG_AGENT_CONTEXT, Breakpoints) == 0x1190);
static_assert(offsetof(DEBUG_AGENT_CONTEXT, Port80Command) == 0x11C8);
static_assert(offsetof(DEBUG_AGENT_CONTEXT, Port80Watch) == 0x1218);
static_assert(offsetof(DEBUG_AGENT_CONTEXT, Port80BreakValue) == 0x121C);
static_assert(offsetof(DEBUG_AGENT_CONTEXT, RemoteState) == 0x1220);
static_assert(offsetof(DEBUG_AGENT_CONTEXT, DebugFeatureFlags) == 0x125D);
static_assert(offsetof(DEBUG_AGENT_CONTEXT, ChannelDisableMask) == 0x1261);
static_assert(offsetof(DEBUG_AGENT_CONTEXT, MemoryTestEnable) == 0x1262);
static_assert(offsetof(DEBUG_AGENT_CONTEXT, NvramFlags) == 0x1263);

// The whole block. Only Context moves when the block moves to permanent memory;
// the rest is rebuilt (cleared, the IDT filled again) at its new place.
struct __attribute__((packed)) DEBUG_AGENT_BLOCK {
  DEBUG_AGENT_CONTEXT Context;                 // 0x0000
  EXCEPTION_RECORD ExceptionRecord;            // 0x1264
  IA32_IDT_GATE Idt[DEBUG_AGENT_IDT_VECTORS];  // 0x1270
  JUMP_BUFFER RecoveryPoint;                   // 0x1380
};
static_assert(sizeof(DEBUG_AGENT_BLOCK) == DEBUG_AGENT_BLOCK_SIZE);
static_assert(offsetof(DEBUG_AGENT_BLOCK, ExceptionRecord) == 0x1264);
static_assert(offsetof(DEBUG_AGENT_BLOCK, Idt) == DEBUG_AGENT_IDT_OFFSET);
static_assert(offsetof(DEBUG_AGENT_BLOCK, RecoveryPoint) == 0x1380);
// The remote handlers reach the exception record through their state.
static_assert(offsetof(DEBUG_AGENT_BLOCK, ExceptionRecord) -
                  offsetof(DEBUG_AGENT_CONTEXT, RemoteState) ==
              0x44);

// The context always opens its block.
inline DEBUG_AGENT_BLOCK *DebugAgentBlockOf(DEBUG_AGENT_CONTEXT *Context) {
  return reinterpret_cast<DEBUG_AGENT_BLOCK *>(Context);
}

// Port80Watch bits.
constexpr UINT32 PORT80_WATCH_BREAK = 0x01;    // stop when the value is Port80BreakValue
constexpr UINT32 PORT80_WATCH_PRINT = 0x02;    // print each value
constexpr UINT32 PORT80_WATCH_COMMAND = 0x04;  // print and run Port80Command
constexpr UINT32 PORT80_WATCH_PHASE = 0x10;    // set by the host's 'd' and by dxebreak

// DebugFeatureFlags bits.
constexpr UINT32 DEBUG_FEATURE_NMI = 0x0001;
constexpr UINT32 DEBUG_FEATURE_SILICON_DEBUG = 0x0020;
constexpr UINT32 DEBUG_FEATURE_CHIPSET_BIT = 0x0040;  // bit 0 of the register at 0xFED1FF02
constexpr UINT32 DEBUG_FEATURE_BREAK_AFTER_MOVE = 0x0400;
constexpr UINT32 DEBUG_FEATURE_SMC_NACK = 0x0800;
