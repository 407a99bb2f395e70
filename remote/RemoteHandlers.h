// The command table and its handlers. A handler reads its request's fixed data and
// the end byte with the packet readers, and only when all of that arrived acts and
// sends its one reply; otherwise it returns having sent nothing.
#pragma once

#include "DebugAgentContext.h"
#include "agent/core/DebugAgent.h"
#include "remote/PacketFraming.h"

typedef VOID (*REMOTE_HANDLER)(REMOTE_STATE *State, PACKET_READER *Reader);

// One entry per command number: the handler (none: no reply) and the least
// PacketLength the handler accepts.
struct REMOTE_COMMAND {
  REMOTE_HANDLER Handler;
  UINT32 MinimumLength;
};

extern "C" const REMOTE_COMMAND RemoteCommandTable[REMOTE_COMMAND_COUNT];

// The state lies inside the agent's context, and the exception being handled
// follows it.
inline DEBUG_AGENT_CONTEXT *RemoteContextOf(REMOTE_STATE *State) {
  return reinterpret_cast<DEBUG_AGENT_CONTEXT *>(reinterpret_cast<UINT8 *>(State) -
                                                 offsetof(DEBUG_AGENT_CONTEXT, RemoteState));
}

inline EXCEPTION_RECORD *RemoteExceptionRecord(REMOTE_STATE *State) {
  return &DebugAgentBlockOf(RemoteContextOf(State))->ExceptionRecord;
}

extern "C" {
// The reply's header: the request's command with the reply bit, its sequence
// number and HeaderExtra, PacketLength 8 + DataLength.
VOID RemoteReplyBegin(REMOTE_STATE *State, UINT32 DataLength);
// A reply with no data.
VOID RemoteReplyEmpty(REMOTE_STATE *State);
// A reply with only a status word.
VOID RemoteReplyStatus(REMOTE_STATE *State, UINT32 Status);

VOID RemoteConnect(REMOTE_STATE *State, PACKET_READER *Reader);
VOID RemoteDetach(REMOTE_STATE *State, PACKET_READER *Reader);
VOID RemoteGetTargetInfo(REMOTE_STATE *State, PACKET_READER *Reader);
VOID RemoteGetVersion(REMOTE_STATE *State, PACKET_READER *Reader);
VOID RemoteReadRegisters(REMOTE_STATE *State, PACKET_READER *Reader);
VOID RemoteWriteRegisters(REMOTE_STATE *State, PACKET_READER *Reader);
VOID RemoteContinue(REMOTE_STATE *State, PACKET_READER *Reader);
VOID RemoteSetReplyPort(REMOTE_STATE *State, PACKET_READER *Reader);
VOID RemoteReset(REMOTE_STATE *State, PACKET_READER *Reader);
VOID RemoteReadMemory(REMOTE_STATE *State, PACKET_READER *Reader);
VOID RemoteWriteMemory(REMOTE_STATE *State, PACKET_READER *Reader);
VOID RemoteSetBreakpoint(REMOTE_STATE *State, PACKET_READER *Reader);
VOID RemoteRemoveBreakpoint(REMOTE_STATE *State, PACKET_READER *Reader);
VOID RemoteGetName(REMOTE_STATE *State, PACKET_READER *Reader);
VOID RemoteReadMemoryEx(REMOTE_STATE *State, PACKET_READER *Reader);
VOID RemoteWriteMemoryEx(REMOTE_STATE *State, PACKET_READER *Reader);
VOID RemoteReadPort(REMOTE_STATE *State, PACKET_READER *Reader);
VOID RemoteWritePort(REMOTE_STATE *State, PACKET_READER *Reader);
VOID RemoteReadMsr(REMOTE_STATE *State, PACKET_READER *Reader);
VOID RemoteWriteMsr(REMOTE_STATE *State, PACKET_READER *Reader);
VOID RemoteTextRequest(REMOTE_STATE *State, PACKET_READER *Reader);
}
