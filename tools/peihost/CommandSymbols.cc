// Where the commands that show the machine's addresses find the modules' symbols.
#include "tools/peihost/Commands.h"

namespace peihost {

SymbolSources CommandSymbolSources(const Options &Given) {
  auto Modules = Given.Values.find("modules");
  return {Modules != Given.Values.end() ? Modules->second : PEIHOST_BUILD_DIR "/modules",
          PEIHOST_SOURCE_DIR};
}

}  // namespace peihost
