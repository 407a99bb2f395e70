// The remote protocol on the serial line: the framing of packets (start and end
// bytes, stuffing), the byte readers and writers, the 50-byte header of a request
// and of a reply, and the dispatch of a request through the command table. The
// console hands a packet over here when it reads a start byte; the reply goes back
// on the same line.
#pragma once

#include "DebugAgentContext.h"

// A request as it is being read. Every reader gives up at the first byte that
// does not come within about a second (Silent), at a raw end byte (EndSeen: with
// the data stuffed, one can only end the packet) and at a start byte where a byte
// of the request was expected (StartSeen: the host has begun a new packet, whose
// header follows on the line). Once one of them is set every read fails.
struct PACKET_READER {
  BOOLEAN StartSeen;
  BOOLEAN EndSeen;
  BOOLEAN Silent;
};

extern "C" {
// One byte of a packet, unstuffed. FALSE on a timeout (also of the byte after an
// escape), on a start byte and on the packet's end byte.
BOOLEAN PacketReadByte(PACKET_READER *Reader, UINT8 *Byte);
// Least significant byte first; FALSE as soon as one byte fails.
BOOLEAN PacketReadU16(PACKET_READER *Reader, UINT16 *Value);
BOOLEAN PacketReadU32(PACKET_READER *Reader, UINT32 *Value);
BOOLEAN PacketReadU64(PACKET_READER *Reader, UINT64 *Value);
// TRUE when the packet ends here: its end byte came next (or a byte that is the
// end byte's value once unstuffed; the packet on the line then ends only at the
// raw end byte, which PacketSkipToEnd takes).
BOOLEAN PacketReadEnd(PACKET_READER *Reader);
// Drops what is left of the packet, up to and with its end byte; stops early at a
// start byte or a second of silence. TRUE when the end byte came.
BOOLEAN PacketSkipToEnd(PACKET_READER *Reader);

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
// sent. Whatever of the packet the handler did not read (all of it, for one that
// is ignored) is dropped up to the end byte: no byte of a packet reaches the
// console as a key. A request cut short by the start of another is followed by
// that one.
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
