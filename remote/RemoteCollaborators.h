// What the remote protocol takes from the console until the console is linked
// into the image: the version banner whose address "rominfo!" hands out. The
// tests define a stand-in.
#pragma once

#include "EfiTypes.h"

extern "C" {
extern const CHAR8 RomVersionBanner[];
}
