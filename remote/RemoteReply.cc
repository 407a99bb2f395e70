// The reply to the request in the state: the same command with the reply bit, the
// same sequence number and HeaderExtra, and a PacketLength that counts the data.
#include "remote/RemoteHandlers.h"

extern "C" {

VOID RemoteReplyBegin(REMOTE_STATE *State, UINT32 DataLength) {
  State->Packet.CommandCode |= REMOTE_REPLY_BIT;
  State->Packet.PacketLength = (UINT16)(REMOTE_COMMAND_HEADER_BYTES + DataLength);
  PacketSendHeader(State);
}

VOID RemoteReplyEmpty(REMOTE_STATE *State) {
  RemoteReplyBegin(State, 0);
  PacketSendEnd(State);
}

VOID RemoteReplyStatus(REMOTE_STATE *State, UINT32 Status) {
  RemoteReplyBegin(State, 4);
  PacketWriteU32(Status);
  PacketSendEnd(State);
}

}  // extern "C"
