// Facts that depend on the processor model.
#pragma once

#include "EfiTypes.h"

// CPUID leaf 1 EAX without stepping and extended family.
UINT32 GetCpuSignature(VOID);
// Maximum non-turbo ratio from MSR_PLATFORM_INFO, or 0 for an unknown processor.
UINT8 GetCpuBusRatio(VOID);
BOOLEAN TestAndSetMtrrMarker(VOID);
