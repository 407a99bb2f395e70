// INT 0x21: the agent's services for code that cannot link against it. The
// function number's low 16 bits choose; unknown functions return 0 and do nothing.
#include "AgentService.h"
#include "agent/core/Breakpoints.h"
#include "agent/core/DebugAgent.h"
#include "agent/entry/ExceptionDispatch.h"
#include "agent/reports/ConsoleDump.h"
#include "agent/reports/ExceptionReports.h"
#include "agent/transport/SerialTransport.h"
#include "console/output/ConsoleOutput.h"
#include "diagnostics/status/PostCode.h"
#include "diagnostics/status/StatusCodeSerial.h"
#include "platform/MicroSecondDelay.h"
#include "platform/PostCodePort.h"
#include "support/Format.h"

namespace {

constexpr UINT32 SERVICE_FORMAT_BUFFER = 300;
constexpr UINT8 SERVICE_BACKTRACE_FRAMES = 20;
constexpr CHAR8 RuleLine[] =
    "======================================================================\n";
static_assert(sizeof(RuleLine) == 70 + 2);

template <typename T>
T *Pointer(UINT32 Value) {
  return reinterpret_cast<T *>((UINTN)Value);
}

const CHAR8 *TextOrEmpty(UINT32 Text) { return Text != 0 ? Pointer<const CHAR8>(Text) : ""; }

UINT32 WatchStart(DEBUG_AGENT_CONTEXT *Context) {
  Context->Port80Watch |= PORT80_WATCH_PRINT;
  BreakpointSet(Context->Breakpoints, PORT80_WATCH_SLOT, POST_CODE_PORT, BREAKPOINT_TYPE_IO, 0);
  BreakpointsReapply(Context->Breakpoints);
  return 1;
}

UINT32 WatchStop(DEBUG_AGENT_CONTEXT *Context) {
  Context->Port80Watch &= ~PORT80_WATCH_PRINT;
  BreakpointClear(Context->Breakpoints, PORT80_WATCH_SLOT);
  BreakpointDisableAll(Context->Breakpoints);
  return 1;
}

UINT32 Backtrace(DEBUG_AGENT_CONTEXT *Context) {
  SerialPortWriteString("\n");
  SerialPortWriteString(RuleLine);
  DumpStack(&DebugAgentBlockOf(Context)->ExceptionRecord, SERVICE_BACKTRACE_FRAMES);
  SerialPortWriteString(RuleLine);
  return 0;
}

}  // namespace

extern "C" UINT32 AgentService(EFI_SYSTEM_CONTEXT_IA32 *, UINT32 Vector, UINT32 Function, UINT32 A1,
                               UINT32 A2, UINT32 A3, UINT32 A4, UINT32 A5) {
  if (Vector != AGENT_SERVICE_VECTOR) {
    return EFI_NOT_FOUND;
  }
  DEBUG_AGENT_CONTEXT *Context = DebugAgentGetContext();
  switch ((UINT16)Function) {
    case AGENT_SERVICE_ASSERT:
      ConsolePrint("\nASSERT %s:%u : %s\n", TextOrEmpty(A1), A2, TextOrEmpty(A3));
      return 0;
    case AGENT_SERVICE_PRINT:
      // A caller's null format prints nothing rather than reading address 0.
      if (A1 == 0) {
        return 0;
      }
      return ConsolePrintV(Pointer<const CHAR8>(A1), Pointer<const UINT32>(A2));
    case AGENT_SERVICE_DEBUG_MESSAGE: {
      if (A2 == 0) {
        return 0;
      }
      CHAR8 Buffer[SERVICE_FORMAT_BUFFER];
      Buffer[0] = '\0';
      const UINT32 Result =
          FormatStringV(Buffer, sizeof(Buffer), Pointer<const CHAR8>(A2), Pointer<const VOID>(A3));
      if (Buffer[0] != '\0') {
        ConsolePutString(Buffer);
      }
      return Result;
    }
    case AGENT_SERVICE_STATUS_CODE_SERIAL:
      return StatusCodeToSerial(A1, A2, A3, Pointer<const EFI_GUID>(A4),
                                Pointer<const EFI_STATUS_CODE_DATA>(A5));
    case AGENT_SERVICE_STATUS_CODE_PORT80:
      return StatusCodeToPort80(A1, A2, A3, Pointer<const EFI_GUID>(A4),
                                Pointer<const EFI_STATUS_CODE_DATA>(A5));
    case AGENT_SERVICE_POST_CODE:
      return WritePostCode16((UINT16)A1);
    case AGENT_SERVICE_BACKTRACE:
      return Backtrace(Context);
    case AGENT_SERVICE_HEX_DUMP:
      ConsoleHexDump(A1, A2);
      return 0;
    case AGENT_SERVICE_DELAY:
      MicroSecondDelay(A1);
      return 0;
    case AGENT_SERVICE_SERIAL_DETECT: {
      // A caller that passes no place for the flags still gets the answer.
      UINT8 Unused = 0;
      UINT8 *Flags = A1 != 0 ? Pointer<UINT8>(A1) : &Unused;
      return SerialDetect(Flags, (UINT8)A2) != 0 ? 1 : 0;
    }
    case AGENT_SERVICE_PORT80_WATCH_STOP:
      return WatchStop(Context);
    case AGENT_SERVICE_PORT80_WATCH_START:
      return WatchStart(Context);
    default:
      return 0;
  }
}
