#include "tools/board/BoardDescription.h"

namespace peihost {

const char *BoardDescription::ExitText(uint8_t Value) const {
  for (const BoardExitValue &Entry : ExitValues)
    if (Entry.Value == Value) return Entry.Text;
  return nullptr;
}

}  // namespace peihost
