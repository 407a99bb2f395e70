// The start-up's short exchange with the host once a terminal has answered: one
// command within about 300 ms, or one left in CMOS for this start-up.
#include "agent/core/DebugAgent.h"
#include "agent/entry/AgentEntry.h"
#include "agent/transport/SerialTransport.h"
#include "diagnostics/bootlog/BootLog.h"
#include "platform/Processor.h"
#include "platform/chipset/Cmos.h"

namespace {

BOOLEAN HostCommandKnown(UINT8 Command) {
  return Command == HOST_COMMAND_BREAK || Command == HOST_COMMAND_PHASE ||
         Command == HOST_COMMAND_O || Command == HOST_COMMAND_R;
}

}  // namespace

extern "C" VOID DebugAgentHandshake(DEBUG_AGENT_CONTEXT *Context, UINT8 TerminalFlags) {
  if ((TerminalFlags & TERMINAL_MARKERS) != 0) {
    Context->MarkerMode = 1;
    BootLogState();
  }
  UINT8 Command;
  SerialReadHostCommand(&Command);
  const UINT8 Pending = CmosRead(CMOS_HOST_COMMAND);
  if (HostCommandKnown(Pending)) {
    Command = Pending;
    CmosWrite(CMOS_HOST_COMMAND, 0);
  }

  switch (Command) {
    case HOST_COMMAND_O:
    case HOST_COMMAND_R:
      CmosWrite(CMOS_HOST_COMMAND_KEPT, Command);
      return;
    case HOST_COMMAND_BREAK:
    case HOST_COMMAND_PHASE:
      if (Context->MarkerMode == 0) {
        // Further commands are refused with BEL until the host falls silent or
        // sends something else.
        UINT8 Further;
        while (SerialReadHostCommand(&Further)) {
          SerialPortWriteByte(HOST_COMMAND_REFUSED);
        }
      }
      if (Command == HOST_COMMAND_BREAK) {
        CpuBreakpoint();
      } else {
        Context->Port80Watch |= PORT80_WATCH_PHASE;
      }
      return;
    default:
      return;
  }
}
