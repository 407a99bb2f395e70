// peihost fv: build a flash image from a layout, show what an image holds.
#include <cstdio>

#include "tools/lib/FileIo.h"
#include "tools/lib/FlashImage.h"
#include "tools/lib/Inspect.h"
#include "tools/lib/Layout.h"
#include "tools/lib/ToolError.h"
#include "tools/peihost/Commands.h"
#include "tools/peihost/Options.h"

namespace peihost {

namespace {

int FvBuild(const CommandWords &Words) {
  Options Given = OptionsParse(Words, {"layout", "modules", "unlock-value", "out"}, {});
  if (!Given.Operands.empty()) throw ToolError("unexpected '" + Given.Operands[0] + "'");
  uint64_t Unlock;
  if (!LayoutNumber(Given.Need("unlock-value"), &Unlock))
    throw ToolError("--unlock-value '" + Given.Need("unlock-value") + "' is not a number");
  Layout Map = LayoutLoad(Given.Need("layout"));
  Bytes Image = FlashImageBuild(Map, Given.Need("modules"), Unlock);
  FileWrite(Given.Need("out"), Image);
  return 0;
}

int FvInfo(const CommandWords &Words) {
  Options Given = OptionsParse(Words, {"layout"}, {});
  if (Given.Operands.size() != 1) throw ToolError("usage: peihost fv info [--layout FILE] IMAGE");
  GuidNames Names;
  if (Given.Has("layout"))
    for (const LayoutVolume &Volume : LayoutLoad(Given.Values["layout"]).Volumes)
      for (const LayoutEntry &Entry : Volume.Entries)
        if (!Entry.Top && !Names.NameOf(Entry.Guid)) Names.Add(Entry.Name, Entry.Guid);
  Bytes Image = FileRead(Given.Operands[0]);
  if (Image.empty()) throw ToolError(Given.Operands[0] + ": empty file");
  std::fputs(InspectImage(Image.data(), Image.size(), Names).c_str(), stdout);
  return 0;
}

}  // namespace

int CommandFv(const CommandWords &Words) {
  if (!Words.empty() && Words[0] == "build") return FvBuild(CommandWords(Words.begin() + 1, Words.end()));
  if (!Words.empty() && Words[0] == "info") return FvInfo(CommandWords(Words.begin() + 1, Words.end()));
  throw ToolError("usage: peihost fv build --layout FILE --modules DIR --unlock-value V --out IMAGE\n"
                  "       peihost fv info [--layout FILE] IMAGE");
}

}  // namespace peihost
