// A core set up as its first pass leaves it, for the fuzz targets: private data,
// services table, a HOB list, the PPI database holding the two PPIs of
// FuzzGuids.h, and a simulated machine to take the breakpoints of assertions.
#pragma once

#include "Foundation/Core/Pei/PeiMain/PeiCore.h"

namespace fuzz {

// Built at the first call; later calls only forget the breakpoints taken.
EFI_PEI_SERVICES **CoreHandle();

}  // namespace fuzz
