#include "support/Ascii.h"

extern "C" UINT32 AsciiLength(const CHAR8 *String) {
  UINT32 Length = 0;
  while (String[Length] != '\0') {
    Length++;
  }
  return Length;
}

extern "C" UINT32 AsciiSize(const CHAR8 *String) { return AsciiLength(String) + 1; }

extern "C" CHAR8 *AsciiCopyPast(CHAR8 *Destination, const CHAR8 *Source) {
  while ((*Destination++ = *Source++) != '\0') {
  }
  return Destination;
}

// Callers only test for zero, but the value is that of the first differing bytes,
// taken as unsigned, so that a NUL in either string compares below any other byte.
extern "C" INT32 AsciiCompareN(const CHAR8 *First, const CHAR8 *Second, UINT32 Length) {
  if (Length == 0) {
    return 0;
  }
  while (*First != '\0' && *First == *Second && Length > 1) {
    First++;
    Second++;
    Length--;
  }
  return static_cast<INT32>(static_cast<UINT8>(*First)) -
         static_cast<INT32>(static_cast<UINT8>(*Second));
}
