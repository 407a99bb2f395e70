// Connect and detach, where replies go, continue and reset: the requests that
// change the conversation rather than the machine's state (reset aside).
#include "platform/chipset/ChipsetPower.h"
#include "remote/RemoteHandlers.h"

namespace {

// A port field arrives in the order the host wants it back in the header; it is
// kept byte-swapped, as the header's big-endian field then gives it back.
BOOLEAN ReadPortField(PACKET_READER *Reader, UINT16 *Port) {
  UINT8 First;
  UINT8 Second;
  if (!PacketReadByte(Reader, &First) || !PacketReadByte(Reader, &Second)) {
    return FALSE;
  }
  *Port = (UINT16)(First << 8 | Second);
  return TRUE;
}

// The host's name for itself, up to its NUL; nothing keeps it.
BOOLEAN SkipText(PACKET_READER *Reader) {
  UINT8 Byte;
  do {
    if (!PacketReadByte(Reader, &Byte)) {
      return FALSE;
    }
  } while (Byte != 0);
  return TRUE;
}

}  // namespace

extern "C" {

VOID RemoteConnect(REMOTE_STATE *State, PACKET_READER *Reader) {
  UINT16 ReplyPort;
  UINT16 NotifyPort;
  if (!ReadPortField(Reader, &ReplyPort) || !ReadPortField(Reader, &NotifyPort) ||
      !SkipText(Reader) || !PacketReadEnd(Reader)) {
    return;
  }
  State->HostAttached = 1;
  State->ReplyPort = ReplyPort;
  State->NotifyPort = NotifyPort;
  State->HostAddress = State->Packet.IpSource;
  State->NotifySequence = State->Packet.SequenceNumber;
  RemoteReplyStatus(State, REMOTE_STATUS_DONE);
}

// With DEBUG_FEATURE_BREAK_AFTER_MOVE the host's leaving also ends the stay.
VOID RemoteDetach(REMOTE_STATE *State, PACKET_READER *Reader) {
  if (!PacketReadEnd(Reader)) {
    return;
  }
  DEBUG_AGENT_CONTEXT *Context = RemoteContextOf(State);
  State->HostAttached = 0;
  if ((Context->DebugFeatureFlags & DEBUG_FEATURE_BREAK_AFTER_MOVE) != 0) {
    Context->ConsoleExit = 1;
  }
  RemoteReplyEmpty(State);
}

VOID RemoteSetReplyPort(REMOTE_STATE *State, PACKET_READER *Reader) {
  UINT16 ReplyPort;
  if (!ReadPortField(Reader, &ReplyPort) || !PacketReadEnd(Reader)) {
    return;
  }
  State->ReplyPort = ReplyPort;
  RemoteReplyEmpty(State);
}

// The console returns after this request and the interrupted code resumes.
VOID RemoteContinue(REMOTE_STATE *State, PACKET_READER *Reader) {
  UINT32 Ignored;
  if (!PacketReadU32(Reader, &Ignored) || !PacketReadEnd(Reader)) {
    return;
  }
  RemoteContextOf(State)->ConsoleExit = 1;
  RemoteReplyEmpty(State);
}

// A reset changes the machine like any write: with debug access locked the host
// hears a refusal instead of an empty reply.
VOID RemoteReset(REMOTE_STATE *State, PACKET_READER *Reader) {
  if (!PacketReadEnd(Reader)) {
    return;
  }
  if (!DebugAccessIsAllowed(RemoteContextOf(State))) {
    RemoteReplyStatus(State, REMOTE_STATUS_REFUSED);
    return;
  }
  RemoteReplyEmpty(State);
  ResetSystemCf9(RESET_TYPE_CONSOLE);
}

}  // extern "C"
