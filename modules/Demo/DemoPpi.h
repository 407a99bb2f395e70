// The demo PPI: built by the demo producer in pool memory before permanent memory
// exists, checked by the demo consumer after the core has moved the HOB list and
// re-aimed the PPI database. Its GUID is gDemoPpiGuid (DemoPpiGuid.h).
#pragma once

#include "EfiTypes.h"

constexpr UINT32 DEMO_PPI_SIGNATURE = 0x4F4D4544;  // "DEMO"
constexpr UINT32 DEMO_PPI_WORDS = 7;

struct DEMO_PPI {
  UINT32 Signature;
  UINT32 Words[DEMO_PPI_WORDS];  // the pattern of DEMO_SEED_PPI
};
static_assert(sizeof(DEMO_PPI) == 32);

// One seed per object, so that one object found where another should be fails.
constexpr UINT32 DEMO_SEED_PPI = 0x5EED0001;
constexpr UINT32 DEMO_SEED_PAGES = 0x5EED0002;
constexpr UINT32 DEMO_SEED_POOL = 0x5EED0003;

// Word Index of a pattern. Every word differs from its neighbours, so that a copy
// that is shifted, truncated or repeated does not pass for the original.
constexpr UINT32 DemoPatternWord(UINT32 Seed, UINT32 Index) { return Seed ^ (Index * 0x9E3779B9u); }
