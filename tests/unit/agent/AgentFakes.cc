#include "tests/unit/agent/AgentFakes.h"

#include <cstdio>

#include "agent/core/ExceptionControl.h"
#include "agent/entry/ExceptionDispatch.h"
#include "agent/reports/ConsoleDump.h"
#include "agent/reports/ExceptionReports.h"
#include "console/prompt/Console.h"
#include "diagnostics/bootlog/BootLog.h"
#include "remote/RemoteNotify.h"

namespace agent_test {

// Built on first use and shared by the whole binary; records carry over until the next AgentBed
// assigns a fresh FakeCalls.
FakeCalls &Fakes() {
  static FakeCalls Calls;
  return Calls;
}

}  // namespace agent_test

using agent_test::Fakes;

extern "C" {

VOID ConsoleRun(DEBUG_AGENT_CONTEXT *Context) {
  // Taken before WhileStopped runs, so it is the vector at entry whatever that function does to
  // the record.
  Fakes().ConsoleVectors.push_back(
      GetExceptionVector(&DebugAgentBlockOf(Context)->ExceptionRecord));
  if (Fakes().WhileStopped) {
    Fakes().WhileStopped(Context);
  }
}

VOID ConsoleHexDump(UINT32 Address, UINT32 Count) { Fakes().HexDumps.emplace_back(Address, Count); }

VOID DumpStack(EXCEPTION_RECORD *, UINT8 MaxFrames) { Fakes().Backtraces.push_back(MaxFrames); }

UINT8 RunCommandString(DEBUG_AGENT_CONTEXT *, const CHAR8 *Text) {
  // Recorded before WhileCommand, which may fault, so the text is kept either way.
  Fakes().Commands.push_back(Text);
  if (Fakes().WhileCommand) {
    Fakes().WhileCommand();
  }
  return 1;
}

VOID BootLogState(VOID) { Fakes().Markers.push_back("state"); }

VOID BootLogIoValue(UINT32 Value) {
  char Text[32];
  std::snprintf(Text, sizeof(Text), "io %08x", Value);
  Fakes().Markers.push_back(Text);
}

VOID BootLogIoValueText(UINT32 Value, const CHAR8 *Command) {
  char Text[160];
  std::snprintf(Text, sizeof(Text), "io %08x %s", Value, Command);
  Fakes().Markers.push_back(Text);
}

VOID RemoteNotifyException(REMOTE_STATE *, UINT32 Vector) { Fakes().Notified.push_back(Vector); }

}  // extern "C"
