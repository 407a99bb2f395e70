// What the host learns about the target: the layout of the saved registers, the
// protocol's version and the agent's name.
#include "agent/transport/SerialTransport.h"
#include "remote/RemoteHandlers.h"

namespace {

constexpr CHAR8 AGENT_NAME[] = "EFI";

}  // namespace

extern "C" {

// Nothing is answered for a saved layout the agent cannot read.
VOID RemoteGetTargetInfo(REMOTE_STATE *State, PACKET_READER *Reader) {
  if (!PacketReadEnd(Reader)) {
    return;
  }
  UINT32 Target;
  switch (RemoteExceptionRecord(State)->Architecture) {
    case EXCEPTION_ARCHITECTURE_IA32:
      Target = REMOTE_TARGET_IA32;
      break;
    case EXCEPTION_ARCHITECTURE_X64:
      Target = REMOTE_TARGET_X64;
      break;
    default:
      return;
  }
  RemoteReplyBegin(State, 12);
  PacketWriteU32(REMOTE_TARGET_INFO_FIRST);
  PacketWriteU32(Target);
  PacketWriteU32(REMOTE_TARGET_INFO_LAST);
  PacketSendEnd(State);
}

VOID RemoteGetVersion(REMOTE_STATE *State, PACKET_READER *Reader) {
  if (!PacketReadEnd(Reader)) {
    return;
  }
  RemoteReplyBegin(State, sizeof(REMOTE_VERSION_WORDS));
  for (UINT32 Word : REMOTE_VERSION_WORDS) {
    PacketWriteU32(Word);
  }
  PacketSendEnd(State);
}

// The three letters need no stuffing and go out as they are.
VOID RemoteGetName(REMOTE_STATE *State, PACKET_READER *Reader) {
  if (!PacketReadEnd(Reader)) {
    return;
  }
  RemoteReplyBegin(State, sizeof(AGENT_NAME) - 1);
  for (UINT32 Index = 0; Index + 1 < sizeof(AGENT_NAME); Index++) {
    SerialPortWriteByte((UINT8)AGENT_NAME[Index]);
  }
  PacketSendEnd(State);
}

}  // extern "C"
