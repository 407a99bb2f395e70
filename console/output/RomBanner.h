// The ROM version banner: one text of several lines (the firmware's version, its
// model, the build date and the build type), fixed when the image is built, that
// the console prints in its first report and for rominfo, and whose address the
// remote protocol hands to a host.
#pragma once

#include "EfiTypes.h"

extern "C" {
extern const CHAR8 RomVersionBanner[];
}
