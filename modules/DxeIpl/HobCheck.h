// The hand-off report trusts nothing it is given: the whole HOB list is checked
// before a field of it is printed.
#pragma once

#include "Hob.h"

struct HOB_LIST_CHECK {
  UINT8 ExitValue;       // DXE_IPL_EXIT_SUCCESS, or the failure's exit value
  const CHAR8 *Problem;  // null when the list is sound
  UINT32 HobIndex;       // the HOB at fault
  UINT32 HobOffset;      // its distance from the list's start
};

// Sound: the hand-off table first; its end-of-list, free-memory and memory fields
// consistent with each other; every HOB at least a header long, a multiple of 8,
// long enough for what its type says it holds, and inside the list; the end HOB
// exactly where the table says the list ends, and nowhere before.
HOB_LIST_CHECK HobListCheck(const VOID *HobList);
