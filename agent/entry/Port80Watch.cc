// The port-80 watch: breakpoint slot 3 traps every access to port 0x80; a write is
// decoded from the instruction before EIP and logged (or run as a command line),
// and stops in the console only on the chosen value, when the trap is also the
// single step the console asked for, or when the attached host has sent a byte
// since the machine resumed: the agent reads nothing from the line while the
// machine runs, and this is where a host's request to stop it is first seen.
#include "SystemContext.h"
#include "agent/core/DebugAgent.h"
#include "agent/core/ExceptionControl.h"
#include "agent/entry/ExceptionDispatch.h"
#include "agent/reports/ExceptionReports.h"
#include "agent/transport/SerialTransport.h"
#include "console/output/ConsoleOutput.h"
#include "console/prompt/Console.h"
#include "diagnostics/bootlog/BootLog.h"
#include "platform/JumpBuffer.h"
#include "support/BaseMemory.h"

namespace {

constexpr UINT32 PORT80_WATCH_ANY = PORT80_WATCH_BREAK | PORT80_WATCH_PRINT | PORT80_WATCH_COMMAND;
constexpr UINT32 DR6_SLOT3 = 1u << 3;
constexpr UINT8 PORT80_IMMEDIATE = 0x80;
constexpr UINT8 OPERAND_SIZE_PREFIX = 0x66;

// The line runs before any console has set a recovery point for this stop, so it
// gets one of its own: a fault inside it abandons the line as a typed line's fault
// does, and the watched code resumes. Without it the fault would stop inside the
// agent, and every resume would run into it again.
VOID RunTriggerLine(DEBUG_AGENT_CONTEXT *Context, const CHAR8 *Command) {
  JUMP_BUFFER *Point = DebugAgentRecoveryPoint(DebugAgentBlockOf(Context));
  if (SetJump(Point) == 0) {
    RunCommandString(Context, Command);
  } else {
    SerialPortWriteString(CONSOLE_RECOVERED_TEXT);
  }
  // Its frame ends here; a later fault of this handling has nowhere to go back to.
  FillMem(Point, sizeof(*Point), 0);
}

}  // namespace

extern "C" UINT8 Port80WatchFilter(EXCEPTION_RECORD *Record, const CHAR8 *Command, UINT32 Watch,
                                   UINT32 BreakValue) {
  auto *Saved = static_cast<EFI_SYSTEM_CONTEXT_IA32 *>(Record->SystemContext);
  // Only the debug trap reports a breakpoint hit: a fault taken while DR6 still
  // shows slot 3 (inside the watch's own command) is not a watched write, and
  // resuming it would only repeat it.
  if ((Watch & PORT80_WATCH_ANY) == 0 || Record->Vector != EXCEPTION_VECTOR_DEBUG ||
      (Saved->Dr6 & DR6_SLOT3) == 0) {
    return 1;
  }
  // OUT 0x80 carries the port as an immediate after the opcode; OUT DX has none.
  const UINT8 *Eip = reinterpret_cast<const UINT8 *>((UINTN)Saved->Eip);
  const UINT8 *Opcode = Eip[-1] == PORT80_IMMEDIATE ? Eip - 2 : Eip - 1;
  switch (*Opcode) {
    case 0xE4:
    case 0xE5:
    case 0xEC:
    case 0xED:
      return TrapEndsSingleStep(Saved) ? 1 : 0;  // a read: nothing to record
    default:
      break;
  }

  DEBUG_AGENT_CONTEXT *Context = DebugAgentGetContext();
  UINT32 Value = Context->LastPort80Value;
  switch (*Opcode) {
    case 0xE6:
    case 0xEE:
      Value = (Value & 0xFFFFFF00u) | (Saved->Eax & 0xFF);
      break;
    case 0xE7:
    case 0xEF:
      Value = Opcode[-1] == OPERAND_SIZE_PREFIX ? (Value & 0xFFFF0000u) | (Saved->Eax & 0xFFFF)
                                                : Saved->Eax;
      break;
    default:
      break;
  }
  Context->LastPort80Value = Value;

  if ((Watch & PORT80_WATCH_PRINT) != 0) {
    if (Context->MarkerMode != 0) {
      BootLogIoValue(Value);
    } else {
      ConsolePrint("!0x%08x\n", Value);
    }
  }
  if ((Watch & PORT80_WATCH_COMMAND) != 0) {
    if (Context->MarkerMode != 0) {
      BootLogIoValueText(Value, Command);
    } else {
      ConsolePrint("|0x%08x %s|\n", Value, Command);
    }
    RunTriggerLine(Context, Command);
  }
  // A step in progress when the watched instruction ran ends here too, and
  // resuming would lose it (the exit clears TF).
  if (TrapEndsSingleStep(Saved)) {
    return 1;
  }
  // The byte is left on the line for the console, which the stop is for. With no
  // host attached the line is a person's terminal, and a key typed while the
  // machine runs changes nothing here.
  if (Context->RemoteState.HostAttached != 0 && SerialPortByteWaiting()) {
    return 1;
  }
  return (Watch & PORT80_WATCH_BREAK) != 0 && Value == BreakValue ? 1 : 0;
}
