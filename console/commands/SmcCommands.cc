// smckey and smckeyinfo. The key is the four typed characters, the first in the
// top byte, as the SMC receives it. A failed transaction ends the output where
// it stands, without a line feed.
#include "agent/core/DebugAgent.h"
#include "console/commands/ConsoleCommands.h"
#include "console/output/ConsoleOutput.h"
#include "platform/chipset/Smc.h"

namespace {

constexpr UINT32 SMC_KEY_BUFFER_BYTES = 120;

}  // namespace

extern "C" {

BOOLEAN CommandSmckey(DEBUG_AGENT_CONTEXT *Context) {
  CONSOLE_LINE *Line = &Context->Line;
  if (Line->ArgumentCount != 1) {
    return FALSE;
  }
  UINT32 Key = (UINT32)Line->Arguments[0];
  UINT8 Size = 0;
  UINT32 DataType = 0;
  UINT8 Attributes = 0;
  if (!SmcGetKeyInfo(Key, &Size, &DataType, &Attributes)) {
    return FALSE;
  }
  ConsolePrint("%c%c%c%c [%u]: ", Key >> 24, (Key >> 16) & 0xFF, (Key >> 8) & 0xFF, Key & 0xFF,
               (UINT32)Size);

  UINT8 Buffer[SMC_KEY_BUFFER_BYTES] = {};
  BOOLEAN Done;
  if (Line->HasAssignment != 0) {
    if (!DebugAccessIsAllowed(Context)) {
      return FALSE;
    }
    // Only one-byte keys can be written from the console.
    if (Size >= 2) {
      ConsolePrint("Unsupported\n");
      return FALSE;
    }
    Buffer[0] = (UINT8)Line->AssignedValue;
    Done = SmcWriteKey(Key, Size, Buffer);
  } else {
    if (Size > SMC_KEY_BUFFER_BYTES) {
      return FALSE;
    }
    Done = SmcReadKey(Key, Size, Buffer);
  }
  if (!Done) {
    return FALSE;
  }
  for (UINT32 Index = 0; Index < Size; Index++) {
    ConsolePrint("0x%02x ", (UINT32)Buffer[Index]);
  }
  ConsolePrint("\n");
  return TRUE;
}

BOOLEAN CommandSmckeyinfo(DEBUG_AGENT_CONTEXT *Context) {
  CONSOLE_LINE *Line = &Context->Line;
  if (Line->ArgumentCount != 1) {
    return FALSE;
  }
  UINT8 Size = 0;
  UINT32 DataType = 0;
  UINT8 Attributes = 0;
  if (!SmcGetKeyInfo((UINT32)Line->Arguments[0], &Size, &DataType, &Attributes)) {
    return FALSE;
  }
  ConsolePrint("Size: %u, DataType: 0x%x Attributes: 0x%x\n", (UINT32)Size, DataType,
               (UINT32)Attributes);
  return TRUE;
}

}  // extern "C"
