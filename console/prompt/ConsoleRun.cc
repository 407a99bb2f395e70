// The prompt loop: wait for a terminal, set the recovery point, report the stop,
// and run command lines until one of them asks to resume.
#include "agent/core/DebugAgent.h"
#include "agent/core/ExceptionControl.h"
#include "agent/reports/ExceptionReports.h"
#include "agent/transport/SerialTransport.h"
#include "console/commands/ConsoleCommands.h"
#include "console/output/ConsoleOutput.h"
#include "console/output/RomBanner.h"
#include "console/prompt/Console.h"
#include "diagnostics/bootlog/BootLog.h"
#include "platform/JumpBuffer.h"
#include "remote/PacketFraming.h"

namespace {

// The report's rules and the prompt go straight to the line: they are not part of
// what bootlog replays.
constexpr CHAR8 ConsoleRule[] =
    "======================================================================\n";
static_assert(sizeof(ConsoleRule) == 70 + 2);
constexpr CHAR8 ConsolePrompt[] = "\r> ";

VOID WaitForTerminal(DEBUG_AGENT_CONTEXT *Context) {
  while (Context->TerminalPresent == 0) {
    UINT8 Flags = 0;
    Context->TerminalPresent = SerialDetect(&Flags, SERIAL_PROBE_CONSOLE);
  }
}

VOID ReportException(DEBUG_AGENT_CONTEXT *Context) {
  if (Context->RemoteState.HostAttached != 0) {
    return;
  }
  UINT8 Vector = (UINT8)GetExceptionVector(&DebugAgentBlockOf(Context)->ExceptionRecord);
  if (Context->MarkerMode != 0) {
    BootLogException(Vector);
  } else {
    ConsolePrint("\nException %u occurred\n", (UINT32)Vector);
  }
}

// Printed on the first stop only, and only for a person.
VOID FirstEntryReport(DEBUG_AGENT_CONTEXT *Context) {
  UINT32 Before = Context->ExceptionCount++;
  if (Before != 0 || Context->RemoteState.HostAttached != 0 || Context->MarkerMode != 0) {
    return;
  }
  EXCEPTION_RECORD *Record = &DebugAgentBlockOf(Context)->ExceptionRecord;
  DumpRegisters(Record);
  DumpStack(Record, CONSOLE_BACKTRACE_FRAMES);
  SerialPortWriteString(ConsoleRule);
  ConsolePrint("%s", RomVersionBanner);
  SerialPortWriteString(ConsoleRule);
  ConsolePrint("DebugFeatureFlags: 0x%x\n", Context->DebugFeatureFlags);
  SerialPortWriteString(ConsoleRule);
}

}  // namespace

extern "C" VOID ConsoleRun(DEBUG_AGENT_CONTEXT *Context) {
  WaitForTerminal(Context);
  if (SetJump(DebugAgentRecoveryPoint(DebugAgentBlockOf(Context))) != 0) {
    // A command faulted and the agent came back here. A reply that was going out
    // is ended, so that the host sees the frame close; it is then no longer open.
    if (RemoteReplyOpen(&Context->RemoteState) == 1) {
      PacketSendEnd(&Context->RemoteState);
    }
    SerialPortWriteString(CONSOLE_RECOVERED_TEXT);
  } else {
    ReportException(Context);
  }
  FirstEntryReport(Context);

  Context->ConsoleExit = 0;
  do {
    if (Context->MarkerMode != 0) {
      BootLogPrompt();
    } else {
      SerialPortWriteString(ConsolePrompt);
    }
    ConsoleReadLine(Context);
    ConsoleDispatch(Context);
  } while (Context->ConsoleExit == 0);
}
