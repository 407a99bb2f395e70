#include "console/output/RomBanner.h"

#include "RomVersionBannerText.h"

// Composed by the build: the version, the model, the build date and the build
// type, one line each.
extern "C" const CHAR8 RomVersionBanner[] = PEI_ROM_VERSION_BANNER_TEXT;
