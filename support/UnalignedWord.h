// A 32-bit word at any byte address. The copy and fill tails, and the GUID words,
// are accessed through this type so that an odd address is a plain load or store
// rather than undefined behaviour; IA-32 does unaligned accesses in hardware.
#pragma once

#include "EfiTypes.h"

typedef UINT32 __attribute__((aligned(1), may_alias)) UNALIGNED_UINT32;
