// The remote debug protocol's packet header, as it travels inside a frame on the
// serial line (after unstuffing): a copy of Ethernet, IPv4 and UDP headers, kept
// so that the host side can forward frames to a debugger that speaks UDP, then
// the command header. The agent receives a request into this record and rewrites
// it in place for the reply; the host tools build and parse the same bytes.
#pragma once

#include "EfiTypes.h"

// Line framing: a packet starts with FRAME_START and ends with FRAME_END, both sent
// as they are; inside it, each of the four special values travels as
// FRAME_ESCAPE followed by the value's complement. A FRAME_START that arrives
// where the agent expects a byte of a packet (after a FRAME_ESCAPE too) abandons
// that packet and starts the next one: the host may send a request again at once
// after one it gave up on. A raw FRAME_END ends the packet wherever it stands, and
// what the agent does not read of a packet it drops up to that end byte.
constexpr UINT8 FRAME_START = 0xFA;
constexpr UINT8 FRAME_END = 0xFB;
constexpr UINT8 FRAME_ESCAPE = 0xFE;
constexpr bool FrameByteNeedsEscape(UINT8 Value) {
  return Value == 0xFA || Value == 0xFB || Value == 0x0A || Value == 0xFE;
}

struct __attribute__((packed)) REMOTE_PACKET_HEADER {
  UINT8 EthernetAddresses[12];  // 0x00
  UINT8 EtherType[2];           // 0x0C 0x08 0x00 in replies
  UINT8 IpVersionLength;        // 0x0E 0x45 in replies
  UINT8 IpServiceToTtl[8];      // 0x0F type of service .. time to live, kept as received
  UINT8 IpProtocol;             // 0x17 17 (UDP) in replies
  UINT8 IpChecksum[2];          // 0x18 kept as received
  UINT32 IpSource;              // 0x1A the host's address in requests; 0 in replies
  UINT32 IpDestination;         // 0x1E
  UINT8 UdpSourcePort[2];       // 0x22 0xA0 0xB3 (41139) in replies
  UINT8 UdpDestinationPort[2];  // 0x24
  UINT8 UdpLength[2];           // 0x26 big-endian: 8 + PacketLength
  UINT8 UdpChecksum[2];         // 0x28 0 in replies
  // The command header.
  UINT8 CommandCode;     // 0x2A bits 0..6 the command; bit 7 set in replies
  UINT8 SequenceNumber;  // 0x2B
  UINT16 PacketLength;   // 0x2C 8 + the length of the data that follows
  UINT32 HeaderExtra;    // 0x2E
};
static_assert(sizeof(REMOTE_PACKET_HEADER) == 50);
static_assert(offsetof(REMOTE_PACKET_HEADER, EtherType) == 12);
static_assert(offsetof(REMOTE_PACKET_HEADER, IpVersionLength) == 14);
static_assert(offsetof(REMOTE_PACKET_HEADER, IpProtocol) == 23);
static_assert(offsetof(REMOTE_PACKET_HEADER, IpChecksum) == 24);
static_assert(offsetof(REMOTE_PACKET_HEADER, IpSource) == 26);
static_assert(offsetof(REMOTE_PACKET_HEADER, IpDestination) == 30);
static_assert(offsetof(REMOTE_PACKET_HEADER, UdpSourcePort) == 34);
static_assert(offsetof(REMOTE_PACKET_HEADER, UdpDestinationPort) == 36);
static_assert(offsetof(REMOTE_PACKET_HEADER, UdpLength) == 38);
static_assert(offsetof(REMOTE_PACKET_HEADER, UdpChecksum) == 40);
static_assert(offsetof(REMOTE_PACKET_HEADER, CommandCode) == 42);
static_assert(offsetof(REMOTE_PACKET_HEADER, SequenceNumber) == 43);
static_assert(offsetof(REMOTE_PACKET_HEADER, PacketLength) == 44);
static_assert(offsetof(REMOTE_PACKET_HEADER, HeaderExtra) == 46);

constexpr UINT32 REMOTE_FRAME_HEADER_BYTES = 42;   // Ethernet, IPv4 and UDP copies
constexpr UINT32 REMOTE_COMMAND_HEADER_BYTES = 8;  // what PacketLength counts first
constexpr UINT8 REMOTE_REPLY_BIT = 0x80;
constexpr UINT8 REMOTE_COMMAND_MASK = 0x7F;
constexpr UINT32 REMOTE_COMMAND_COUNT = 32;
constexpr UINT16 REMOTE_AGENT_UDP_PORT = 41139;
constexpr UINT32 REMOTE_TEXT_REQUEST_BYTES = 90;   // command 31's data, both ways
constexpr UINT32 REMOTE_MEMORY_READ_LIMIT = 1024;  // bytes per read request

// Command numbers (bits 0..6 of CommandCode).
constexpr UINT8 REMOTE_CONNECT = 0;
constexpr UINT8 REMOTE_DETACH = 1;
constexpr UINT8 REMOTE_GET_TARGET_INFO = 2;
constexpr UINT8 REMOTE_GET_VERSION = 3;
constexpr UINT8 REMOTE_READ_REGISTERS = 7;
constexpr UINT8 REMOTE_WRITE_REGISTERS = 8;
constexpr UINT8 REMOTE_CONTINUE = 12;
constexpr UINT8 REMOTE_NOTIFY_EXCEPTION = 13;
constexpr UINT8 REMOTE_SET_REPLY_PORT = 18;
constexpr UINT8 REMOTE_RESET = 19;
constexpr UINT8 REMOTE_READ_MEMORY = 20;
constexpr UINT8 REMOTE_WRITE_MEMORY = 21;
constexpr UINT8 REMOTE_SET_BREAKPOINT = 22;
constexpr UINT8 REMOTE_REMOVE_BREAKPOINT = 23;
constexpr UINT8 REMOTE_GET_NAME = 24;
constexpr UINT8 REMOTE_READ_MEMORY_EX = 25;
constexpr UINT8 REMOTE_WRITE_MEMORY_EX = 26;
constexpr UINT8 REMOTE_READ_PORT = 27;
constexpr UINT8 REMOTE_WRITE_PORT = 28;
constexpr UINT8 REMOTE_READ_MSR = 29;
constexpr UINT8 REMOTE_WRITE_MSR = 30;
constexpr UINT8 REMOTE_TEXT_REQUEST = 31;

// Status words, the first reply data word where a handler sends one.
constexpr UINT32 REMOTE_STATUS_DONE = 0;
constexpr UINT32 REMOTE_STATUS_COUNT_TOO_LARGE = 2;
constexpr UINT32 REMOTE_STATUS_UNSUPPORTED = 3;
constexpr UINT32 REMOTE_STATUS_REFUSED = 4;
constexpr UINT32 REMOTE_STATUS_BREAKPOINT_NOT_SET = 100;
constexpr UINT32 REMOTE_STATUS_BREAKPOINT_NOT_FOUND = 101;

// Register groups of ReadRegisters and WriteRegisters. Groups 1, 2, 3 and 10 are
// read by the IA32 saved-context offsets, 4, 5, 6 and 11 by the X64 ones; only 1,
// 2, 4 and 5 can be written. A group whose offsets reach past the saved record of
// the stop (the X64 general registers against this image's IA32 record) answers
// REMOTE_STATUS_UNSUPPORTED, to a write after its data has been read.
// Group 1: 16 u32, EAX, EBX, ECX, EDX, EDI, ESI, EBP, ESP, SS, EFLAGS, EIP, CS, DS,
// ES, FS, GS. Group 4: 21 u64, RAX, RBX, RCX, RDX, RDI, RSI, RBP, RSP, R8..R15, RIP,
// RFLAGS, CS, FS, GS.
constexpr UINT32 REMOTE_GROUP_IA32_GENERAL = 1;
constexpr UINT32 REMOTE_GROUP_IA32_FLOAT = 2;      // REMOTE_FLOAT_GROUP_BYTES zero bytes
constexpr UINT32 REMOTE_GROUP_IA32_EXCEPTION = 3;  // u32 vector, ExceptionData, CR2
constexpr UINT32 REMOTE_GROUP_X64_GENERAL = 4;
constexpr UINT32 REMOTE_GROUP_X64_FLOAT = 5;
constexpr UINT32 REMOTE_GROUP_X64_EXCEPTION = 6;  // u32 vector, ExceptionData, u64 CR2
constexpr UINT32 REMOTE_GROUP_IA32_DEBUG = 10;    // 8 u32: DR0..DR3, 0, 0, DR6, DR7
constexpr UINT32 REMOTE_GROUP_X64_DEBUG = 11;     // the same as u64
constexpr UINT32 REMOTE_FLOAT_GROUP_BYTES = 524;

// GetTargetInfo's reply: REMOTE_TARGET_INFO_FIRST, the target word for the saved
// layout, REMOTE_TARGET_INFO_LAST.
constexpr UINT32 REMOTE_TARGET_INFO_FIRST = 1;
constexpr UINT32 REMOTE_TARGET_IA32 = 7;
constexpr UINT32 REMOTE_TARGET_X64 = 0x01000007;
constexpr UINT32 REMOTE_TARGET_INFO_LAST = 3;
// GetVersion's reply words.
constexpr UINT32 REMOTE_VERSION_WORDS[4] = {12, 1, 0, 0};

// The exception notification (command 13): five u32 of data, 1, 0 and the three
// reason words. A host acknowledges it with a reply to command 13 (CommandCode
// 0x8D) carrying the notification's sequence number; the agent sends it at most
// REMOTE_NOTIFY_ATTEMPTS times. After reason 6, 2 the saved EIP stands one byte
// past the stop (an INT 3's own address is one less; a hardware breakpoint's EIP
// has been moved on by one, once, so that a host treats both alike).
constexpr UINT16 REMOTE_NOTIFY_PACKET_LENGTH = 28;
constexpr UINT32 REMOTE_NOTIFY_ATTEMPTS = 3;
constexpr UINT32 REMOTE_REASON_INVALID_OPCODE[3] = {2, 0, 0};
constexpr UINT32 REMOTE_REASON_BREAKPOINT[3] = {6, 2, 0};
constexpr UINT32 REMOTE_REASON_SINGLE_STEP[3] = {6, 1, 0};
constexpr UINT32 REMOTE_REASON_OTHER[3] = {1, 0, 0};

// Reset (19) answers with no data (PacketLength 8) and then resets; with debug
// access locked it answers REMOTE_STATUS_REFUSED (PacketLength 12) and does not.

// Text requests (command 31), their keywords in RemoteTextKeywords.h: the reply
// starts with "OK!" or "NO!" and its NUL.
// "smckeyread!" takes keys of up to REMOTE_TEXT_SMC_KEY_MAX bytes; R[3] is the
// key's size and R[4..] holds its first bytes, at most REMOTE_TEXT_SMC_DATA_MAX
// of them (the rest of a longer key does not fit the block).
// "watchpoint!" answers "NO!" for a type or length code above 3 (DR7 has two
// bits for each).
constexpr UINT32 REMOTE_TEXT_SMC_KEY_MAX = 119;
constexpr UINT32 REMOTE_TEXT_SMC_DATA_MAX = REMOTE_TEXT_REQUEST_BYTES - 4;
