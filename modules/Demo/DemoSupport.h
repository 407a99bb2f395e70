// What both demo modules share: the patterns they write and read back, and the
// way a failed check ends the run.
#pragma once

#include "EfiTypes.h"

struct DEMO_RESULT {
  UINT8 ExitValue;       // a DEMO_EXIT_* value of BoardDebugExit.h; 0 when passed
  const CHAR8 *Problem;  // null when passed
};

constexpr DEMO_RESULT DEMO_PASSED = {0, nullptr};

// The accesses are volatile: the point is to touch the memory, so a write that is
// read back at once must not be folded away by the compiler.
VOID DemoPatternFill(VOID *Buffer, UINT32 Words, UINT32 Seed);
BOOLEAN DemoPatternHolds(const VOID *Buffer, UINT32 Words, UINT32 Seed);

// "<Module> failed: <problem> exit=0x.." on COM1, then the exit port.
[[noreturn]] VOID DemoFail(const CHAR8 *Module, DEMO_RESULT Result);
