// Byte-at-a-time move for callers that must not depend on the support library's
// wide block moves (they touch an MMX register).
#include "platform/MemoryBytes.h"

extern "C" VOID *CopyMemBytes(VOID *Destination, const VOID *Source, UINT32 Length) {
  UINT8 *To = (UINT8 *)Destination;
  const UINT8 *From = (const UINT8 *)Source;
  if (Length == 0 || To == From) {
    return Destination;
  }
  // Walk away from the overlap: a byte is always read before it is overwritten.
  if (From > To) {
    for (UINT32 Index = 0; Index < Length; Index++) {
      To[Index] = From[Index];
    }
  } else {
    for (UINT32 Index = Length; Index-- > 0;) {
      To[Index] = From[Index];
    }
  }
  return Destination;
}
