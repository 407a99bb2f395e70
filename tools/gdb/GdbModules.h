// The modules of the machine the agent holds, for GDB: the volumes in its flash,
// the TE images in their files, and the ELF file that gives each one's symbols.
#pragma once

#include <functional>
#include <string>

#include "tools/gdb/GdbBridge.h"
#include "tools/gdb/GdbFlash.h"

namespace peihost {

// The bridge's settings for the flash and the libraries: every module of the
// flash whose ELF file is in ModulesDir, the PEI core first (GDB's executable).
// The flash is read as Flash serves it (its volumes found first): through the
// agent only the headers the search judges. Note tells a person each volume and
// module found, and each module without its ELF file.
GdbBridgeSettings GdbModulesFind(const std::shared_ptr<GdbFlash> &Flash,
                                 const std::string &ModulesDir,
                                 const std::function<void(const std::string &)> &Note);

}  // namespace peihost
