// The command table and the dispatcher. The order matters: a line runs the first
// entry whose name begins it, so smckeyinfo stands before smckey. The last column
// says which lines need DebugAccessAllowed; the port commands and pci read
// through privileged spaces, so they need it even to read.
#include "agent/core/DebugAgent.h"
#include "agent/reports/ExceptionReports.h"
#include "console/commands/ConsoleCommands.h"
#include "console/commands/ConsoleParse.h"
#include "support/Ascii.h"

extern "C" const CONSOLE_COMMAND ConsoleCommandTable[CONSOLE_COMMAND_COUNT + 1] = {
    {"bt", CommandBt, ParseGeneric, CONSOLE_ACCESS_NONE},
    {"bootlog", CommandBootlog, ParseGeneric, CONSOLE_ACCESS_NONE},
    {"br", CommandBr, ParseBreakpoint, CONSOLE_ACCESS_TO_WRITE},
    {"dff", CommandDff, ParseGeneric, CONSOLE_ACCESS_WITH_ARGUMENTS},
    {"disable", CommandDisable, ParseSlot, CONSOLE_ACCESS_ALWAYS},
    {"dxebreak", CommandDxebreak, ParseGeneric, CONSOLE_ACCESS_ALWAYS},
    {"enable", CommandEnable, ParseSlot, CONSOLE_ACCESS_ALWAYS},
    {"go", CommandGo, ParseGeneric, CONSOLE_ACCESS_NONE},
    {"hexdump", CommandHexdump, ParseGeneric, CONSOLE_ACCESS_NONE},
    {"dport", CommandDport, ParseGeneric, CONSOLE_ACCESS_ALWAYS},
    {"wport", CommandWport, ParseGeneric, CONSOLE_ACCESS_ALWAYS},
    {"port", CommandPort, ParseGeneric, CONSOLE_ACCESS_ALWAYS},
    {"imageat", CommandImageat, ParseGeneric, CONSOLE_ACCESS_NONE},
    {"istep", CommandIstep, ParseGeneric, CONSOLE_ACCESS_ALWAYS},
    {"qword", CommandQword, ParseGeneric, CONSOLE_ACCESS_TO_WRITE},
    {"dword", CommandDword, ParseGeneric, CONSOLE_ACCESS_TO_WRITE},
    {"word", CommandWord, ParseGeneric, CONSOLE_ACCESS_TO_WRITE},
    {"byte", CommandByte, ParseGeneric, CONSOLE_ACCESS_TO_WRITE},
    {"memchannel", CommandMemchannel, ParseMemChannel, CONSOLE_ACCESS_WITH_ARGUMENTS},
    {"nmi", CommandNmi, ParseNmi, CONSOLE_ACCESS_ALWAYS},
    {"nvram", CommandNvram, ParseNvram, CONSOLE_ACCESS_NONE},
    {"msr", CommandMsr, ParseGeneric, CONSOLE_ACCESS_TO_WRITE},
    {"pageinfo", PageWalk, ParsePageInfo, CONSOLE_ACCESS_PART_OF_IT},
    {"p80b", CommandPort80, ParsePort80, CONSOLE_ACCESS_ALWAYS},
    {"p80s", CommandPort80, ParsePort80, CONSOLE_ACCESS_ALWAYS},
    {"p80t", CommandPort80, ParsePort80, CONSOLE_ACCESS_ALWAYS},
    {"pci", CommandPci, ParseGeneric, CONSOLE_ACCESS_ALWAYS},
    {"dpci", CommandDpci, ParseGeneric, CONSOLE_ACCESS_ALWAYS},
    {"peimemtest", CommandPeimemtest, ParseMemTest, CONSOLE_ACCESS_WITH_ARGUMENTS},
    {"remove", CommandRemove, ParseSlot, CONSOLE_ACCESS_ALWAYS},
    {"reset", CommandReset, ParseReset, CONSOLE_ACCESS_ALWAYS},
    {"rominfo", CommandRominfo, ParseGeneric, CONSOLE_ACCESS_NONE},
    {"rtc", CommandRtc, ParseGeneric, CONSOLE_ACCESS_TO_WRITE},
    {"serialnumber", CommandSerialnumber, ParseGeneric, CONSOLE_ACCESS_NONE},
    {"shutdown", CommandShutdown, ParseGeneric, CONSOLE_ACCESS_ALWAYS},
    {"smckeyinfo", CommandSmckeyinfo, ParseSmcKey, CONSOLE_ACCESS_NONE},
    {"smckey", CommandSmckey, ParseSmcKey, CONSOLE_ACCESS_PART_OF_IT},
    {"state", CommandState, ParseGeneric, CONSOLE_ACCESS_NONE},
    {"timestamp", CommandTimestamp, ParseGeneric, CONSOLE_ACCESS_NONE},
    {"unroll", CommandUnroll, ParseGeneric, CONSOLE_ACCESS_ALWAYS},
    {nullptr, nullptr, nullptr, CONSOLE_ACCESS_NONE},
};

namespace {

bool LineNeedsAccess(CONSOLE_ACCESS Access, const CONSOLE_LINE *Line) {
  switch (Access) {
    case CONSOLE_ACCESS_ALWAYS:
      return true;
    case CONSOLE_ACCESS_TO_WRITE:
      return Line->HasAssignment != 0;
    case CONSOLE_ACCESS_WITH_ARGUMENTS:
      return Line->ArgumentCount != 0;
    default:
      return false;
  }
}

}  // namespace

extern "C" UINT8 ConsoleDispatch(DEBUG_AGENT_CONTEXT *Context) {
  CONSOLE_LINE *Line = &Context->Line;
  for (UINT32 Index = 0; Index < CONSOLE_COMMAND_COUNT; Index++) {
    const CONSOLE_COMMAND &Command = ConsoleCommandTable[Index];
    if (Command.Name == nullptr) {
      break;
    }
    Line->NameLength = (UINT8)AsciiLength(Command.Name);
    if (AsciiCompareN(Command.Name, Line->CommandLine, Line->NameLength) != 0) {
      continue;
    }
    BOOLEAN Accepted = Command.Parser(Line);
    if (!Accepted) {
      return 0;
    }
    // A refused line does nothing, as a line the handler turns down does.
    if (!LineNeedsAccess(Command.Access, Line) || DebugAccessIsAllowed(Context)) {
      Command.Handler(Context);
    }
    return Accepted;
  }
  return 0;
}
