// The command table and the dispatcher. The order matters: a line runs the first
// entry whose name begins it, so smckeyinfo stands before smckey.
#include "agent/reports/ExceptionReports.h"
#include "console/commands/ConsoleCommands.h"
#include "console/commands/ConsoleParse.h"
#include "support/Ascii.h"

extern "C" const CONSOLE_COMMAND ConsoleCommandTable[CONSOLE_COMMAND_COUNT + 1] = {
    {"bt", CommandBt, ParseGeneric},
    {"bootlog", CommandBootlog, ParseGeneric},
    {"br", CommandBr, ParseBreakpoint},
    {"dff", CommandDff, ParseGeneric},
    {"disable", CommandDisable, ParseSlot},
    {"dxebreak", CommandDxebreak, ParseGeneric},
    {"enable", CommandEnable, ParseSlot},
    {"go", CommandGo, ParseGeneric},
    {"hexdump", CommandHexdump, ParseGeneric},
    {"dport", CommandDport, ParseGeneric},
    {"wport", CommandWport, ParseGeneric},
    {"port", CommandPort, ParseGeneric},
    {"imageat", CommandImageat, ParseGeneric},
    {"istep", CommandIstep, ParseGeneric},
    {"qword", CommandQword, ParseGeneric},
    {"dword", CommandDword, ParseGeneric},
    {"word", CommandWord, ParseGeneric},
    {"byte", CommandByte, ParseGeneric},
    {"memchannel", CommandMemchannel, ParseMemChannel},
    {"nmi", CommandNmi, ParseNmi},
    {"nvram", CommandNvram, ParseNvram},
    {"msr", CommandMsr, ParseGeneric},
    {"pageinfo", PageWalk, ParsePageInfo},
    {"p80b", CommandPort80, ParsePort80},
    {"p80s", CommandPort80, ParsePort80},
    {"p80t", CommandPort80, ParsePort80},
    {"pci", CommandPci, ParseGeneric},
    {"dpci", CommandDpci, ParseGeneric},
    {"peimemtest", CommandPeimemtest, ParseMemTest},
    {"remove", CommandRemove, ParseSlot},
    {"reset", CommandReset, ParseReset},
    {"rominfo", CommandRominfo, ParseGeneric},
    {"rtc", CommandRtc, ParseGeneric},
    {"serialnumber", CommandSerialnumber, ParseGeneric},
    {"shutdown", CommandShutdown, ParseGeneric},
    {"smckeyinfo", CommandSmckeyinfo, ParseSmcKey},
    {"smckey", CommandSmckey, ParseSmcKey},
    {"state", CommandState, ParseGeneric},
    {"timestamp", CommandTimestamp, ParseGeneric},
    {"unroll", CommandUnroll, ParseGeneric},
    {nullptr, nullptr, nullptr},
};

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
    Command.Handler(Context);
    return Accepted;
  }
  return 0;
}
