// NUL-terminated 8-bit strings.
#pragma once

#include "EfiTypes.h"

extern "C" {
UINT32 AsciiLength(const CHAR8 *String);
UINT32 AsciiSize(const CHAR8 *String);
// Copies Source with its NUL; returns the byte just past the NUL written.
CHAR8 *AsciiCopyPast(CHAR8 *Destination, const CHAR8 *Source);
// 0, or the difference of the first differing bytes within Length.
INT32 AsciiCompareN(const CHAR8 *First, const CHAR8 *Second, UINT32 Length);
}
