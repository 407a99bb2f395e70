// The flash image from a layout: every volume at its address, the modules turned
// into execute-in-place TE images for where they land, the reset-vector module in
// the boot volume's top file with the debug-unlock marker at 0xFFFFFF80. The image
// ends at 4 GiB; bytes outside the volumes read as erased flash (0xFF).
#pragma once

#include <string>

#include "tools/base/Bytes.h"
#include "tools/image/flash/Layout.h"
#include "tools/image/volume/Volume.h"

namespace peihost {

// Throws ToolError naming the layout line and the module at fault.
Bytes FlashImageBuild(const Layout &Map, const std::string &ModulesDirectory, uint64_t UnlockValue);

// The in-memory description of one layout volume (modules read from the directory).
Volume FlashVolumeDescribe(const LayoutVolume &Entry, const std::string &Path,
                           const std::string &ModulesDirectory, uint64_t UnlockValue);

}  // namespace peihost
