// Bytes of a packet on the line: inside a frame, each of the four values with a
// meaning of their own travels as FRAME_ESCAPE and its complement. A raw start
// byte can only begin a packet, so seeing one inside a packet means the host gave
// that packet up; a raw end byte can only end one, wherever it stands.
#include "agent/transport/SerialTransport.h"
#include "remote/PacketFraming.h"

namespace {

BOOLEAN ReadLineByte(PACKET_READER *Reader, UINT8 *Byte) {
  if (!SerialPortReadByteTimeout(Byte, SERIAL_PACKET_BYTE_DELAY, SERIAL_PACKET_BYTE_TRIES)) {
    Reader->Silent = TRUE;
    return FALSE;
  }
  return TRUE;
}

BOOLEAN ReaderStopped(const PACKET_READER *Reader) {
  return Reader->StartSeen || Reader->EndSeen || Reader->Silent;
}

// Count bytes, least significant first.
template <typename T>
BOOLEAN ReadLittleEndian(PACKET_READER *Reader, T *Value, UINT32 Count) {
  T Result = 0;
  for (UINT32 Index = 0; Index < Count; Index++) {
    UINT8 Byte;
    if (!PacketReadByte(Reader, &Byte)) {
      return FALSE;
    }
    Result |= (T)Byte << (8 * Index);
  }
  *Value = Result;
  return TRUE;
}

}  // namespace

extern "C" {

BOOLEAN PacketReadByte(PACKET_READER *Reader, UINT8 *Byte) {
  if (ReaderStopped(Reader)) {
    return FALSE;
  }
  UINT8 Raw;
  if (!ReadLineByte(Reader, &Raw)) {
    return FALSE;
  }
  BOOLEAN Escaped = Raw == FRAME_ESCAPE;
  if (Escaped && !ReadLineByte(Reader, &Raw)) {
    return FALSE;
  }
  if (Raw == FRAME_START) {
    Reader->StartSeen = TRUE;
    return FALSE;
  }
  if (Raw == FRAME_END) {
    Reader->EndSeen = TRUE;
    return FALSE;
  }
  *Byte = Escaped ? (UINT8)~Raw : Raw;
  return TRUE;
}

BOOLEAN PacketReadU16(PACKET_READER *Reader, UINT16 *Value) {
  return ReadLittleEndian(Reader, Value, 2);
}

BOOLEAN PacketReadU32(PACKET_READER *Reader, UINT32 *Value) {
  return ReadLittleEndian(Reader, Value, 4);
}

BOOLEAN PacketReadU64(PACKET_READER *Reader, UINT64 *Value) {
  return ReadLittleEndian(Reader, Value, 8);
}

// The end byte is taken where it is due in either form. Only the raw one ends
// the packet on the line: after a stuffed one the packet runs on to its raw end
// byte, and what comes before that is dropped with it.
BOOLEAN PacketReadEnd(PACKET_READER *Reader) {
  if (ReaderStopped(Reader)) {
    return FALSE;
  }
  UINT8 Byte;
  if (PacketReadByte(Reader, &Byte)) {
    return Byte == FRAME_END;
  }
  return Reader->EndSeen;
}

BOOLEAN PacketSkipToEnd(PACKET_READER *Reader) {
  UINT8 Byte;
  while (PacketReadByte(Reader, &Byte)) {
  }
  return Reader->EndSeen;
}

VOID PacketWriteByte(UINT8 Byte) {
  if (FrameByteNeedsEscape(Byte)) {
    SerialPortWriteByte(FRAME_ESCAPE);
    Byte = (UINT8)~Byte;
  }
  SerialPortWriteByte(Byte);
}

VOID PacketWriteU32(UINT32 Value) {
  for (UINT32 Index = 0; Index < 4; Index++) {
    PacketWriteByte((UINT8)(Value >> (8 * Index)));
  }
}

VOID PacketWriteU64(UINT64 Value) {
  PacketWriteU32((UINT32)Value);
  PacketWriteU32((UINT32)(Value >> 32));
}

}  // extern "C"
