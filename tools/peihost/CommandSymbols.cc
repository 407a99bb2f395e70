// Where the commands that show the machine's addresses find the modules' symbols.
#include "tools/peihost/Commands.h"

namespace peihost {

void CommandSymbolsDeclare(OptionsDeclaration &Line, const std::string &Use) {
  Line.Value("modules", "DIR", "the modules' ELF files (default: the build's modules), " + Use);
}

SymbolSources CommandSymbolSources(const Options &Given) {
  auto Modules = Given.Values.find("modules");
  return {Modules != Given.Values.end() ? Modules->second : PEIHOST_BUILD_DIR "/modules",
          PEIHOST_SOURCE_DIR};
}

}  // namespace peihost
