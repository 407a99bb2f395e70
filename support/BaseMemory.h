// Block copy and fill. CopyMem is also the PEI service of that name.
#pragma once

#include "EfiTypes.h"

extern "C" {
// A correct move for any overlap of the two ranges.
VOID EFIAPI CopyMem(VOID *Destination, const VOID *Source, UINTN Count);
// Note the order: the count comes before the value.
VOID FillMem(VOID *Buffer, UINTN Count, UINT8 Value);
}
