// The 32-entry command table and the dispatcher. A number without a handler or
// above 31, a reply's code (bit 7 set) and a PacketLength below the entry's minimum get no
// reply; the rest of such a packet is dropped like what a handler leaves unread.
#include "remote/RemoteHandlers.h"

extern "C" const REMOTE_COMMAND RemoteCommandTable[REMOTE_COMMAND_COUNT] = {
    {RemoteConnect, 12},           // 0
    {RemoteDetach, 8},             // 1
    {RemoteGetTargetInfo, 8},      // 2
    {RemoteGetVersion, 8},         // 3
    {nullptr, 0},                  // 4
    {nullptr, 0},                  // 5
    {nullptr, 0},                  // 6
    {RemoteReadRegisters, 16},     // 7
    {RemoteWriteRegisters, 16},    // 8
    {nullptr, 0},                  // 9
    {nullptr, 0},                  // 10
    {nullptr, 0},                  // 11
    {RemoteContinue, 12},          // 12
    {nullptr, 0},                  // 13 the agent's own notification
    {nullptr, 0},                  // 14
    {nullptr, 0},                  // 15
    {nullptr, 0},                  // 16
    {nullptr, 0},                  // 17
    {RemoteSetReplyPort, 10},      // 18
    {RemoteReset, 8},              // 19
    {RemoteReadMemory, 20},        // 20
    {RemoteWriteMemory, 20},       // 21
    {RemoteSetBreakpoint, 16},     // 22
    {RemoteRemoveBreakpoint, 16},  // 23
    {RemoteGetName, 8},            // 24
    {RemoteReadMemoryEx, 22},      // 25
    {RemoteWriteMemoryEx, 22},     // 26
    {RemoteReadPort, 14},          // 27
    {RemoteWritePort, 14},         // 28
    {RemoteReadMsr, 14},           // 29
    {RemoteWriteMsr, 14},          // 30
    {RemoteTextRequest, 98},       // 31
};

extern "C" VOID PacketDispatch(REMOTE_STATE *State) {
  for (;;) {
    PACKET_READER Reader = {};
    UINT8 Number = State->Packet.CommandCode;  // bit 7 set makes it out of range
    if (Number < REMOTE_COMMAND_COUNT) {
      const REMOTE_COMMAND &Command = RemoteCommandTable[Number];
      if (Command.Handler != nullptr && State->Packet.PacketLength >= Command.MinimumLength) {
        Command.Handler(State, &Reader);
      }
    }
    // Bytes of the packet that reached the console would be typed there: a CR
    // among them would run whatever came before it as a command.
    PacketSkipToEnd(&Reader);
    // The host gave this request up and began another: serve that one.
    if (!Reader.StartSeen || !PacketReadHeader(State)) {
      return;
    }
  }
}
