// The machine's modules placed from a flash image file instead of from the flash
// read through the agent (which takes a request for every 1 KiB): when the
// machine runs that image, its volume and TE headers read the same as the file's.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "tools/symbols/MachineSymbols.h"

namespace peihost {

// Places Image's modules when the machine (read through Machine) has the same
// volume headers and TE headers where the image has them; nullopt, placing
// nothing, when it does not. Otherwise the names of the modules without an ELF
// file.
std::optional<std::vector<std::string>> FlashSymbolsPlaceImage(MachineSymbols &Into,
                                                               const Bytes &Image,
                                                               const FlashRead &Machine);

// Places the modules of the flash image file at Path, which the machine runs (it
// was booted from it); a ToolError when the file cannot be read. The names of the
// modules without an ELF file.
std::vector<std::string> FlashSymbolsPlaceImageFile(MachineSymbols &Into, const std::string &Path);

}  // namespace peihost
