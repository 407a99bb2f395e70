// Where peihost debug and gdb find what names the core's state: the image's layout
// file (the names of its files, its volumes) and the modules' ELF files (their
// symbols), from --layout and --modules or beside the image the build made.
#pragma once

#include <string>

#include "tools/pei/PeiTarget.h"
#include "tools/peihost/session/Options.h"

namespace peihost {

// Declares --layout FILE and --modules DIR (CommandSymbolsDeclare with ModulesUse).
void CoreStateFilesDeclare(OptionsDeclaration &Line, const std::string &ModulesUse);

// --layout, else the layout the build wrote beside the image (IMAGE's name with
// .layout; for a line or an image elsewhere, the build's own), else none.
PeiTargetSettings CoreStateFiles(const Options &Given);

}  // namespace peihost
