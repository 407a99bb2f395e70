#include "modules/Demo/DemoSupport.h"

#include "Board.h"
#include "ModuleExits.h"
#include "modules/Demo/DemoPpi.h"

VOID DemoPatternFill(VOID *Buffer, UINT32 Words, UINT32 Seed) {
  auto *Word = static_cast<volatile UINT32 *>(Buffer);
  for (UINT32 Index = 0; Index < Words; Index++) {
    Word[Index] = DemoPatternWord(Seed, Index);
  }
}

BOOLEAN DemoPatternHolds(const VOID *Buffer, UINT32 Words, UINT32 Seed) {
  const auto *Word = static_cast<const volatile UINT32 *>(Buffer);
  for (UINT32 Index = 0; Index < Words; Index++) {
    if (Word[Index] != DemoPatternWord(Seed, Index)) {
      return FALSE;
    }
  }
  return TRUE;
}

VOID DemoFail(const CHAR8 *Module, DEMO_RESULT Result) {
  BoardSerialInit();
  BoardPrint(Module);
  BoardPrint(" failed: ");
  BoardPrint(Result.Problem);
  BoardPrint(" exit=");
  BoardPrintHex0x(Result.ExitValue, 2);
  BoardPrintLineEnd();
  BoardDebugExit(Result.ExitValue);
}
