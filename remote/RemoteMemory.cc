// Memory, one byte at a time at the 32-bit address given (the upper half of the
// 64-bit field is not used), through the MMIO primitives: nothing checks that
// memory exists there. A read is at most REMOTE_MEMORY_READ_LIMIT bytes; a write
// has no limit and is stored as it arrives.
#include "platform/Mmio.h"
#include "remote/RemoteHandlers.h"

namespace {

// The Ex forms carry one more (unused) 16-bit field before the data.
BOOLEAN ReadRange(PACKET_READER *Reader, BOOLEAN Extended, UINT32 *Address, UINT32 *Count) {
  UINT64 Address64;
  UINT16 Ignored;
  if (!PacketReadU64(Reader, &Address64) || !PacketReadU32(Reader, Count) ||
      (Extended && !PacketReadU16(Reader, &Ignored))) {
    return FALSE;
  }
  *Address = (UINT32)Address64;
  return TRUE;
}

VOID ReadMemory(REMOTE_STATE *State, PACKET_READER *Reader, BOOLEAN Extended) {
  UINT32 Address;
  UINT32 Count;
  if (!ReadRange(Reader, Extended, &Address, &Count) || !PacketReadEnd(Reader)) {
    return;
  }
  if (Count > REMOTE_MEMORY_READ_LIMIT) {
    RemoteReplyStatus(State, REMOTE_STATUS_COUNT_TOO_LARGE);
    return;
  }
  // The header goes out first: a fault on the way ends the open reply from the
  // console's recovery point.
  RemoteReplyBegin(State, 4 + Count);
  PacketWriteU32(REMOTE_STATUS_DONE);
  for (UINT32 Index = 0; Index < Count; Index++) {
    PacketWriteByte(MmioRead8(Address + Index));
  }
  PacketSendEnd(State);
}

// Each byte is stored as it arrives; the byte after the last data byte must be
// the end byte. Locked, the data is read and dropped.
VOID WriteMemory(REMOTE_STATE *State, PACKET_READER *Reader, BOOLEAN Extended) {
  UINT32 Address;
  UINT32 Count;
  if (!ReadRange(Reader, Extended, &Address, &Count)) {
    return;
  }
  BOOLEAN Allowed = DebugAccessIsAllowed(RemoteContextOf(State));
  for (UINT32 Index = 0; Index < Count; Index++) {
    UINT8 Byte;
    if (!PacketReadByte(Reader, &Byte)) {
      return;
    }
    if (Allowed) {
      MmioWrite8(Address + Index, Byte);
    }
  }
  if (!PacketReadEnd(Reader)) {
    return;
  }
  RemoteReplyStatus(State, Allowed ? REMOTE_STATUS_DONE : REMOTE_STATUS_REFUSED);
}

}  // namespace

extern "C" {

VOID RemoteReadMemory(REMOTE_STATE *State, PACKET_READER *Reader) {
  ReadMemory(State, Reader, FALSE);
}

VOID RemoteReadMemoryEx(REMOTE_STATE *State, PACKET_READER *Reader) {
  ReadMemory(State, Reader, TRUE);
}

VOID RemoteWriteMemory(REMOTE_STATE *State, PACKET_READER *Reader) {
  WriteMemory(State, Reader, FALSE);
}

VOID RemoteWriteMemoryEx(REMOTE_STATE *State, PACKET_READER *Reader) {
  WriteMemory(State, Reader, TRUE);
}

}  // extern "C"
