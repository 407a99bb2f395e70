// The one message the agent starts itself: the notification of an exception to an
// attached host, sent up to three times until the host acknowledges it.
#pragma once

#include "DebugAgentContext.h"

extern "C" {
// Called by the exception handler while a host is attached, before the console
// runs. Gives up quietly after the last attempt.
VOID RemoteNotifyException(REMOTE_STATE *State, UINT32 Vector);
// TRUE when the host answered the notification (a reply to command 13) before a
// byte failed to come; the answer's sequence number moves NotifySequence on only
// when it is the one that was sent.
BOOLEAN PacketWaitAck(REMOTE_STATE *State);
}
