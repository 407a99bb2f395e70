// go, istep, unroll, dxebreak and the two reports about the current stop. They
// change only the context and the saved record of the stop; the agent's exit
// puts the record back into the processor.
#include "agent/core/Breakpoints.h"
#include "agent/core/ExceptionControl.h"
#include "agent/reports/ExceptionReports.h"
#include "console/commands/ConsoleCommands.h"
#include "console/output/ConsoleOutput.h"
#include "platform/PostCodePort.h"

namespace {

EXCEPTION_RECORD *StopRecord(DEBUG_AGENT_CONTEXT *Context) {
  return &DebugAgentBlockOf(Context)->ExceptionRecord;
}

}  // namespace

extern "C" {

BOOLEAN CommandGo(DEBUG_AGENT_CONTEXT *Context) {
  Context->ConsoleExit = 1;
  return TRUE;
}

// The trap flag in the saved flags: one instruction runs, then the debug trap
// comes back to the agent.
BOOLEAN CommandIstep(DEBUG_AGENT_CONTEXT *Context) {
  SetSingleStep(StopRecord(Context));
  Context->ConsoleExit = 1;
  return TRUE;
}

// The agent's exit holds the processor once the interrupted state is back.
BOOLEAN CommandUnroll(DEBUG_AGENT_CONTEXT *Context) {
  if (Context->Line.ArgumentCount != 0) {
    return FALSE;
  }
  SetHoldFlag(StopRecord(Context));
  Context->ConsoleExit = 1;
  return TRUE;
}

// With no other watch bit set, the next access to port 0x80 stops in the agent.
BOOLEAN CommandDxebreak(DEBUG_AGENT_CONTEXT *Context) {
  if (Context->Line.ArgumentCount != 0) {
    return FALSE;
  }
  Context->Port80Watch |= PORT80_WATCH_PHASE;
  BreakpointSet(Context->Breakpoints, PORT80_WATCH_SLOT, POST_CODE_PORT, BREAKPOINT_TYPE_IO, 0);
  BreakpointEnable(Context->Breakpoints, PORT80_WATCH_SLOT);
  Context->ConsoleExit = 1;
  return TRUE;
}

// A trailing count other than 1 is the number of frames.
BOOLEAN CommandBt(DEBUG_AGENT_CONTEXT *Context) {
  CONSOLE_LINE *Line = &Context->Line;
  if (Line->ArgumentCount != 0) {
    return FALSE;
  }
  UINT8 Frames =
      Line->RepeatCount == 1 ? (UINT8)CONSOLE_BACKTRACE_FRAMES : (UINT8)Line->RepeatCount;
  DumpStack(StopRecord(Context), Frames);
  return TRUE;
}

BOOLEAN CommandState(DEBUG_AGENT_CONTEXT *Context) {
  if (Context->Line.ArgumentCount != 0) {
    return FALSE;
  }
  ConsolePrint("\nException %u occurred\n", GetExceptionVector(StopRecord(Context)) & 0xFF);
  DumpRegisters(StopRecord(Context));
  return TRUE;
}

}  // extern "C"
