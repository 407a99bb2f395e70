// The modules of the machine the agent holds, for GDB: the volumes in its flash
// (read through the agent), the TE images in their files, and the ELF file that
// gives each one's symbols.
#pragma once

#include <functional>
#include <string>

#include "tools/gdb/GdbBridge.h"

namespace peihost {

// The bridge's settings for the flash and the libraries: every module of the
// flash whose ELF file is in ModulesDir, the PEI core first (GDB's executable).
// Note tells a person each volume and module found, and each module without its
// ELF file.
GdbBridgeSettings GdbModulesFind(RemoteClient &Agent, const std::string &ModulesDir,
                                 const std::function<void(const std::string &)> &Note);

}  // namespace peihost
