#include "console/RomBanner.h"

// The build setting gives the text; the line feed closes its last line.
extern "C" const CHAR8 RomVersionBanner[] = PEI_ROM_VERSION_BANNER "\n";
