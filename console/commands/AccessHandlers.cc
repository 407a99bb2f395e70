// The handlers of the access, dump and image commands: each picks the space and
// the width and hands the line to the engine.
#include "agent/reports/ConsoleDump.h"
#include "agent/reports/ImageAnnotate.h"
#include "console/commands/AccessCommands.h"
#include "console/commands/ConsoleCommands.h"

namespace {

constexpr UINT32 CMOS_BYTES = 256;

BOOLEAN Access(DEBUG_AGENT_CONTEXT *Context, UINT32 Space, UINT32 Width) {
  Context->Line.AccessSpace = Space;
  Context->Line.AccessWidth = Width;
  return AccessCommand(Context);
}

BOOLEAN PciAccess(DEBUG_AGENT_CONTEXT *Context, UINT32 Width) {
  Context->Line.AccessSpace = ACCESS_SPACE_PCI;
  Context->Line.AccessWidth = Width;
  return PciAccessCommand(Context);
}

}  // namespace

extern "C" {

BOOLEAN CommandByte(DEBUG_AGENT_CONTEXT *Context) {
  return Access(Context, ACCESS_SPACE_MEMORY, ACCESS_WIDTH_BYTE);
}
BOOLEAN CommandWord(DEBUG_AGENT_CONTEXT *Context) {
  return Access(Context, ACCESS_SPACE_MEMORY, ACCESS_WIDTH_WORD);
}
BOOLEAN CommandDword(DEBUG_AGENT_CONTEXT *Context) {
  return Access(Context, ACCESS_SPACE_MEMORY, ACCESS_WIDTH_DWORD);
}
BOOLEAN CommandQword(DEBUG_AGENT_CONTEXT *Context) {
  return Access(Context, ACCESS_SPACE_MEMORY, ACCESS_WIDTH_QWORD);
}
BOOLEAN CommandPort(DEBUG_AGENT_CONTEXT *Context) {
  return Access(Context, ACCESS_SPACE_IO, ACCESS_WIDTH_BYTE);
}
BOOLEAN CommandWport(DEBUG_AGENT_CONTEXT *Context) {
  return Access(Context, ACCESS_SPACE_IO, ACCESS_WIDTH_WORD);
}
BOOLEAN CommandDport(DEBUG_AGENT_CONTEXT *Context) {
  return Access(Context, ACCESS_SPACE_IO, ACCESS_WIDTH_DWORD);
}
BOOLEAN CommandMsr(DEBUG_AGENT_CONTEXT *Context) {
  return Access(Context, ACCESS_SPACE_MSR, ACCESS_WIDTH_QWORD);
}
BOOLEAN CommandPci(DEBUG_AGENT_CONTEXT *Context) { return PciAccess(Context, ACCESS_WIDTH_BYTE); }
BOOLEAN CommandDpci(DEBUG_AGENT_CONTEXT *Context) { return PciAccess(Context, ACCESS_WIDTH_DWORD); }

// Without an argument list, the whole CMOS; a trailing count is then ignored.
BOOLEAN CommandRtc(DEBUG_AGENT_CONTEXT *Context) {
  CONSOLE_LINE *Line = &Context->Line;
  if (Line->ArgumentCount == 0) {
    Line->Arguments[0] = 0;
    Line->ArgumentCount = 1;
    Line->RepeatCount = CMOS_BYTES;
  }
  return Access(Context, ACCESS_SPACE_CMOS, ACCESS_WIDTH_BYTE);
}

// A read of memory: allowed without DebugAccessAllowed; an assignment is ignored.
BOOLEAN CommandHexdump(DEBUG_AGENT_CONTEXT *Context) {
  CONSOLE_LINE *Line = &Context->Line;
  if (Line->ArgumentCount != 1) {
    return FALSE;
  }
  ConsoleHexDump((UINT32)Line->Arguments[0], (UINT32)Line->RepeatCount);
  return TRUE;
}

BOOLEAN CommandImageat(DEBUG_AGENT_CONTEXT *Context) {
  CONSOLE_LINE *Line = &Context->Line;
  if (Line->ArgumentCount != 1) {
    return FALSE;
  }
  AnnotateAddress((UINT32)Line->Arguments[0]);
  return TRUE;
}

}  // extern "C"
