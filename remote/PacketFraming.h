// The remote protocol on the serial line: the framing of packets (start and end
// bytes, stuffing), the byte readers and writers, the 50-byte header of a request
// and of a reply, and the dispatch of a request through the command table. The
// console hands a packet over here when it reads a start byte; the reply goes back
// on the same line.
#pragma once

#include "DebugAgentContext.h"

// A request as it is being read. Every reader gives up at the first byte that
// does not come within about a second; a start byte where a byte of the request
// was expected gives up as well and sets StartSeen: the host has begun a new
// packet, whose header follows on the line.
struct PACKET_READER {
  BOOLEAN StartSeen;
};

extern "C" {
// One byte of a packet, unstuffed. FALSE on a timeout (also of the byte after an
// escape) and on a start byte; once StartSeen is set every read fails.
BOOLEAN PacketReadByte(PACKET_READER *Reader, UINT8 *Byte);
// Least significant byte first; FALSE as soon as one byte fails.
BOOLEAN PacketReadU16(PACKET_READER *Reader, UINT16 *Value);
BOOLEAN PacketReadU32(PACKET_READER *Reader, UINT32 *Value);
BOOLEAN PacketReadU64(PACKET_READER *Reader, UINT64 *Value);
// TRUE when the next byte arrived and is the end byte.
BOOLEAN PacketReadEnd(PACKET_READER *Reader);

// Sends the byte, stuffed when it has a meaning of its own on the line.
VOID PacketWriteByte(UINT8 Byte);
VOID PacketWriteU32(UINT32 Value);
VOID PacketWriteU64(UINT64 Value);

// Reads the 42 frame-header bytes and the 8 command-header bytes of the packet
// whose start byte has just been read, into State->Packet. FALSE when a byte
// timed out: the packet is dropped. A start byte inside the header starts it over.
BOOLEAN PacketReadHeader(REMOTE_STATE *State);
// Runs the handler of the request in State->Packet, when the command table has
// one for it and PacketLength reaches the entry's minimum; otherwise nothing is
// read and nothing is sent. A request cut short by the start of another is
// followed by that one.
VOID PacketDispatch(REMOTE_STATE *State);

// Fills in the reply (or notification) fields of State->Packet and sends the start
// byte and the 50 header bytes; from here until PacketSendEnd the reply is open.
VOID PacketSendHeader(REMOTE_STATE *State);
// The end byte of the reply being sent.
VOID PacketSendEnd(REMOTE_STATE *State);
// 1 while a reply has been started and not ended (the console sends the end byte
// itself when a fault cuts a reply short).
UINT8 RemoteReplyOpen(const REMOTE_STATE *State);
}
