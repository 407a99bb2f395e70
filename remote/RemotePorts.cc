// I/O ports and model-specific registers. A port access of any kind needs debug
// access (a read can change a device's state); an MSR read does not.
#include "platform/PortIo.h"
#include "platform/Processor.h"
#include "remote/RemoteHandlers.h"

namespace {

BOOLEAN PortSizeSupported(UINT16 Size) { return Size == 1 || Size == 2 || Size == 4; }

// The unused field, the port and the access size.
BOOLEAN ReadPortRequest(PACKET_READER *Reader, UINT16 *Port, UINT16 *Size) {
  UINT16 Ignored;
  return PacketReadU16(Reader, &Ignored) && PacketReadU16(Reader, Port) &&
         PacketReadU16(Reader, Size);
}

// The value follows only for a size the handler supports.
BOOLEAN ReadPortValue(PACKET_READER *Reader, UINT16 Size, UINT32 *Value) {
  UINT8 Byte;
  UINT16 Word;
  switch (Size) {
    case 1:
      if (!PacketReadByte(Reader, &Byte)) {
        return FALSE;
      }
      *Value = Byte;
      return TRUE;
    case 2:
      if (!PacketReadU16(Reader, &Word)) {
        return FALSE;
      }
      *Value = Word;
      return TRUE;
    case 4:
      return PacketReadU32(Reader, Value);
    default:
      *Value = 0;
      return TRUE;
  }
}

}  // namespace

extern "C" {

VOID RemoteReadPort(REMOTE_STATE *State, PACKET_READER *Reader) {
  UINT16 Port;
  UINT16 Size;
  if (!ReadPortRequest(Reader, &Port, &Size) || !PacketReadEnd(Reader)) {
    return;
  }
  if (!DebugAccessIsAllowed(RemoteContextOf(State))) {
    RemoteReplyStatus(State, REMOTE_STATUS_REFUSED);
    return;
  }
  if (!PortSizeSupported(Size)) {
    RemoteReplyStatus(State, REMOTE_STATUS_UNSUPPORTED);
    return;
  }
  UINT32 Value = Size == 1 ? PortIn8(Port) : Size == 2 ? PortIn16(Port) : PortIn32(Port);
  RemoteReplyBegin(State, 4 + Size);
  PacketWriteU32(REMOTE_STATUS_DONE);
  for (UINT32 Index = 0; Index < Size; Index++) {
    PacketWriteByte((UINT8)(Value >> (8 * Index)));
  }
  PacketSendEnd(State);
}

VOID RemoteWritePort(REMOTE_STATE *State, PACKET_READER *Reader) {
  UINT16 Port;
  UINT16 Size;
  UINT32 Value;
  if (!ReadPortRequest(Reader, &Port, &Size) || !ReadPortValue(Reader, Size, &Value) ||
      !PacketReadEnd(Reader)) {
    return;
  }
  if (!DebugAccessIsAllowed(RemoteContextOf(State))) {
    RemoteReplyStatus(State, REMOTE_STATUS_REFUSED);
    return;
  }
  switch (Size) {
    case 1:
      PortOut8(Port, (UINT8)Value);
      break;
    case 2:
      PortOut16(Port, (UINT16)Value);
      break;
    case 4:
      PortOut32(Port, Value);
      break;
    default:
      RemoteReplyStatus(State, REMOTE_STATUS_UNSUPPORTED);
      return;
  }
  RemoteReplyStatus(State, REMOTE_STATUS_DONE);
}

// The MSR is read before the reply starts, so a fault on it leaves nothing open.
VOID RemoteReadMsr(REMOTE_STATE *State, PACKET_READER *Reader) {
  UINT32 Index;
  UINT16 Ignored;
  if (!PacketReadU32(Reader, &Index) || !PacketReadU16(Reader, &Ignored) ||
      !PacketReadEnd(Reader)) {
    return;
  }
  UINT64 Value = AsmReadMsr64(Index);
  RemoteReplyBegin(State, 12);
  PacketWriteU32(REMOTE_STATUS_DONE);
  PacketWriteU64(Value);
  PacketSendEnd(State);
}

VOID RemoteWriteMsr(REMOTE_STATE *State, PACKET_READER *Reader) {
  UINT32 Index;
  UINT16 Ignored;
  UINT64 Value;
  if (!PacketReadU32(Reader, &Index) || !PacketReadU16(Reader, &Ignored) ||
      !PacketReadU64(Reader, &Value) || !PacketReadEnd(Reader)) {
    return;
  }
  if (!DebugAccessIsAllowed(RemoteContextOf(State))) {
    RemoteReplyStatus(State, REMOTE_STATUS_REFUSED);
    return;
  }
  AsmWriteMsr64(Index, (UINT32)Value, (UINT32)(Value >> 32));
  RemoteReplyStatus(State, REMOTE_STATUS_DONE);
}

}  // extern "C"
