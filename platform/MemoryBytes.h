// Byte-at-a-time copy, correct for overlapping buffers.
#pragma once

#include "EfiTypes.h"

extern "C" VOID *CopyMemBytes(VOID *Destination, const VOID *Source, UINT32 Length);
