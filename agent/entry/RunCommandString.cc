// A command line given as text runs exactly as a typed one, and is remembered in
// the history like one.
#include "agent/entry/ExceptionDispatch.h"
#include "console/commands/ConsoleCommands.h"
#include "console/prompt/Console.h"
#include "support/BaseMemory.h"

extern "C" UINT8 RunCommandString(DEBUG_AGENT_CONTEXT *Context, const CHAR8 *Text) {
  CONSOLE_LINE *Line = &Context->Line;
  FillMem(Line, sizeof(*Line), 0);
  // The line keeps its terminating NUL: a longer text is cut.
  for (UINT32 Index = 0; Text != nullptr && Index < CONSOLE_LINE_CHARACTERS && Text[Index] != '\0';
       Index++) {
    Line->CommandLine[Index] = Text[Index];
  }
  HistoryAdd(&Context->History, Line->CommandLine);
  return ConsoleDispatch(Context);
}
