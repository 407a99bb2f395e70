// Stand-ins for what the agent and the remote protocol call in the console and the
// diagnostics, for tests of the protocol on its own: the console serves the line
// as the bed does, the banner is a fixed text (printing goes to the console fake
// of tests/helpers).
// (ConsoleLineTest runs the real console instead.)
#include "tests/unit/remote/ConsoleStandIn.h"
#include "agent/entry/ExceptionDispatch.h"
#include "agent/reports/ConsoleDump.h"
#include "agent/reports/ExceptionReports.h"
#include "console/output/RomBanner.h"
#include "console/prompt/Console.h"
#include "diagnostics/bootlog/BootLog.h"
#include "tests/unit/remote/RemoteBed.h"

namespace remote_test {

unsigned &ConsoleEntries() {
  static unsigned Entries;
  return Entries;
}

}  // namespace remote_test

extern "C" {

const CHAR8 RomVersionBanner[] = "Remote test banner 1.0\nbuilt for the simulator\n";

VOID ConsoleRun(DEBUG_AGENT_CONTEXT *) {
  remote_test::ConsoleEntries()++;
  remote_test::CurrentBed().ServeLine();
}

VOID ConsoleHexDump(UINT32, UINT32) {}

VOID DumpStack(EXCEPTION_RECORD *, UINT8) {}

UINT8 RunCommandString(DEBUG_AGENT_CONTEXT *, const CHAR8 *) { return 1; }

VOID BootLogState(VOID) {}

VOID BootLogIoValue(UINT32) {}

VOID BootLogIoValueText(UINT32, const CHAR8 *) {}

}  // extern "C"
