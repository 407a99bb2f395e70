// Execute breakpoints in the agent's four hardware slots (one byte, DR7 type 0).
// A locked agent refuses with the breakpoint statuses themselves.
#include "agent/core/Breakpoints.h"
#include "remote/RemoteHandlers.h"

namespace {

// Address changes only when the whole request, end byte included, has arrived; the upper half is
// dropped, so 0x100001000 becomes 0x1000.
BOOLEAN ReadBreakpointRequest(PACKET_READER *Reader, UINT32 *Address) {
  UINT64 Address64;
  if (!PacketReadU64(Reader, &Address64) || !PacketReadEnd(Reader)) {
    return FALSE;
  }
  *Address = (UINT32)Address64;
  return TRUE;
}

constexpr UINT32 EXECUTE_LENGTH = 0;  // DR7 LEN code: one byte

}  // namespace

extern "C" {

VOID RemoteSetBreakpoint(REMOTE_STATE *State, PACKET_READER *Reader) {
  UINT32 Address;
  if (!ReadBreakpointRequest(Reader, &Address)) {
    return;
  }
  BREAKPOINT_SLOT *Table = RemoteContextOf(State)->Breakpoints;
  UINT8 Slot;
  if (!DebugAccessIsAllowed(RemoteContextOf(State)) || !BreakpointFindFree(Table, &Slot) ||
      !BreakpointSet(Table, Slot, Address, BREAKPOINT_TYPE_EXECUTE, EXECUTE_LENGTH)) {
    RemoteReplyStatus(State, REMOTE_STATUS_BREAKPOINT_NOT_SET);
    return;
  }
  BreakpointEnable(Table, Slot);
  RemoteReplyStatus(State, REMOTE_STATUS_DONE);
}

VOID RemoteRemoveBreakpoint(REMOTE_STATE *State, PACKET_READER *Reader) {
  UINT32 Address;
  if (!ReadBreakpointRequest(Reader, &Address)) {
    return;
  }
  BREAKPOINT_SLOT *Table = RemoteContextOf(State)->Breakpoints;
  UINT8 Slot;
  if (!DebugAccessIsAllowed(RemoteContextOf(State)) ||
      !BreakpointFind(Table, Address, BREAKPOINT_TYPE_EXECUTE, EXECUTE_LENGTH, &Slot)) {
    RemoteReplyStatus(State, REMOTE_STATUS_BREAKPOINT_NOT_FOUND);
    return;
  }
  BreakpointClear(Table, Slot);
  RemoteReplyStatus(State, REMOTE_STATUS_DONE);
}

}  // extern "C"
