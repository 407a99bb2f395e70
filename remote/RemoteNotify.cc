// The exception notification: command 13 with five words (1, 0 and the reason),
// then a wait for the host's acknowledgement, three attempts in all.
#include "remote/RemoteNotify.h"

#include "SystemContext.h"
#include "agent/core/ExceptionControl.h"
#include "remote/PacketFraming.h"
#include "remote/RemoteHandlers.h"

namespace {

constexpr UINT32 NOTIFY_FIRST_WORDS[2] = {1, 0};
constexpr UINT8 NOTIFY_ACK_CODE = REMOTE_NOTIFY_EXCEPTION | REMOTE_REPLY_BIT;

// Whether the debug trap ends a single step. An IA32 record also counts a step
// QEMU reported with the bit of the breakpoint its instruction hit alone: taken
// as a breakpoint, the host would find EIP one byte into the next instruction.
BOOLEAN StepEnded(const EXCEPTION_RECORD *Record) {
  if (IsSingleStepTrap(Record)) {
    return TRUE;
  }
  return Record->Architecture == EXCEPTION_ARCHITECTURE_IA32 &&
         TrapEndsSingleStep(static_cast<const EFI_SYSTEM_CONTEXT_IA32 *>(Record->SystemContext));
}

// The reason words for the vector; Advance is set for a hardware breakpoint's
// debug trap, which the host is to take like an INT 3 (whose EIP stands one byte
// past it).
const UINT32 *ReasonWords(const EXCEPTION_RECORD *Record, UINT32 Vector, BOOLEAN *Advance) {
  *Advance = FALSE;
  switch (Vector) {
    case EXCEPTION_VECTOR_INVALID_OPCODE:
      return REMOTE_REASON_INVALID_OPCODE;
    case EXCEPTION_VECTOR_BREAKPOINT:
      return REMOTE_REASON_BREAKPOINT;
    case EXCEPTION_VECTOR_DEBUG:
      if (StepEnded(Record)) {
        return REMOTE_REASON_SINGLE_STEP;
      }
      *Advance = TRUE;
      return REMOTE_REASON_BREAKPOINT;
    default:
      return REMOTE_REASON_OTHER;
  }
}

}  // namespace

extern "C" {

BOOLEAN PacketWaitAck(REMOTE_STATE *State) {
  PACKET_READER Reader = {};
  UINT8 Byte;
  // Anything before the next start byte is dropped, end bytes with the rest.
  do {
    Reader.EndSeen = FALSE;
    while (PacketReadByte(&Reader, &Byte)) {
    }
  } while (Reader.EndSeen);
  if (!Reader.StartSeen || !PacketReadHeader(State)) {
    return FALSE;
  }
  const BOOLEAN Acknowledgement = State->Packet.CommandCode == NOTIFY_ACK_CODE;
  if (Acknowledgement && State->Packet.SequenceNumber == State->NotifySequence) {
    State->NotifySequence++;
  }
  // Another packet is not taken either, and none of it is left for the console.
  Reader = {};
  return PacketSkipToEnd(&Reader) && Acknowledgement;
}

// The saved EIP moves on once, with the first attempt: a host that hears the
// notification again after a lost acknowledgement sees the same stop.
VOID RemoteNotifyException(REMOTE_STATE *State, UINT32 Vector) {
  EXCEPTION_RECORD *Record = RemoteExceptionRecord(State);
  BOOLEAN Advance;
  const UINT32 *Reason = ReasonWords(Record, Vector, &Advance);
  for (UINT32 Attempt = 0; Attempt < REMOTE_NOTIFY_ATTEMPTS; Attempt++) {
    REMOTE_PACKET_HEADER &Packet = State->Packet;
    Packet.HeaderExtra = 0;
    Packet.CommandCode = REMOTE_NOTIFY_EXCEPTION;
    Packet.SequenceNumber = State->NotifySequence;
    Packet.PacketLength = REMOTE_NOTIFY_PACKET_LENGTH;
    PacketSendHeader(State);
    for (UINT32 Word : NOTIFY_FIRST_WORDS) {
      PacketWriteU32(Word);
    }
    for (UINT32 Index = 0; Index < 3; Index++) {
      PacketWriteU32(Reason[Index]);
    }
    if (Advance && Attempt == 0) {
      AdvanceInstructionPointer(Record);
    }
    PacketSendEnd(State);
    if (PacketWaitAck(State)) {
      return;
    }
  }
}

}  // extern "C"
