// Stand-ins for what the agent and the remote protocol call in the console and the
// diagnostics, for tests of the protocol on its own: the console serves the line
// as the bed does, printing is kept for the tests, the banner is a fixed text.
// (ConsoleLineTest runs the real console instead.)
#include <cstdarg>
#include <cstdio>
#include <string>

#include "agent/entry/ExceptionDispatch.h"
#include "agent/reports/ConsoleDump.h"
#include "agent/reports/ExceptionReports.h"
#include "console/output/ConsoleOutput.h"
#include "console/output/RomBanner.h"
#include "console/prompt/Console.h"
#include "diagnostics/bootlog/BootLog.h"
#include "tests/unit/remote/ConsoleStandIn.h"
#include "tests/unit/remote/RemoteBed.h"

namespace remote_test {

std::string &ConsolePrinted() {
  static std::string Printed;
  return Printed;
}

unsigned &ConsoleEntries() {
  static unsigned Entries;
  return Entries;
}

}  // namespace remote_test

using remote_test::ConsolePrinted;

extern "C" {

const CHAR8 RomVersionBanner[] = "Remote test banner 1.0\nbuilt for the simulator\n";

VOID ConsoleRun(DEBUG_AGENT_CONTEXT *) {
  remote_test::ConsoleEntries()++;
  remote_test::CurrentBed().ServeLine();
}

UINT32 ConsolePutString(const CHAR8 *Text) {
  std::string Value = Text != nullptr ? Text : "";
  ConsolePrinted() += Value;
  return (UINT32)Value.size();
}

UINT32 ConsolePrint(const CHAR8 *Format, ...) {
  char Buffer[512];
  va_list Arguments;
  va_start(Arguments, Format);
  int Length = std::vsnprintf(Buffer, sizeof(Buffer), Format, Arguments);
  va_end(Arguments);
  ConsolePrinted() += Buffer;
  return (UINT32)Length;
}

UINT32 ConsolePrintV(const CHAR8 *Format, const UINT32 *) { return ConsolePutString(Format); }

VOID ConsoleHexDump(UINT32, UINT32) {}

VOID DumpStack(EXCEPTION_RECORD *, UINT8) {}

UINT8 RunCommandString(DEBUG_AGENT_CONTEXT *, const CHAR8 *) { return 1; }

VOID BootLogState(VOID) {}

VOID BootLogIoValue(UINT32) {}

VOID BootLogIoValueText(UINT32, const CHAR8 *) {}

}  // extern "C"
