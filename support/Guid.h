// GUID equality, comparing the 16 bytes as four 32-bit words.
#pragma once

#include "EfiTypes.h"

extern "C" BOOLEAN CompareGuid(const EFI_GUID *First, const EFI_GUID *Second);
