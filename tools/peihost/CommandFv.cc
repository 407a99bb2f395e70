// peihost fv: build a flash image from a layout, show what an image holds.
#include <cstdio>
#include <new>
#include <optional>

#include "tools/base/FileIo.h"
#include "tools/base/ToolError.h"
#include "tools/image/flash/FlashImage.h"
#include "tools/image/flash/Layout.h"
#include "tools/image/inspect/Inspect.h"
#include "tools/peihost/Commands.h"
#include "tools/peihost/session/Options.h"

namespace peihost {

namespace {

// A failure other than a ToolError (memory, a library's own refusal) still names
// the input it happened on.
template <typename Work>
auto NamedAfter(const std::string &Path, Work &&Do) {
  // The order of the handlers matters: the first that matches wins, so the narrow types stand
  // before std::exception. The value of Do passes straight through when nothing is thrown.
  try {
    return Do();
  } catch (const ToolError &) {
    // Rethrown as it is, so the error keeps its own wording and gets no second path in front.
    throw;
  } catch (const std::bad_alloc &) {
    // std::bad_alloc derives from std::exception, so behind the next handler it would never be
    // reached and the user would see only the library's bare text.
    throw ToolError(Path + ": handling it needs more memory than there is");
  } catch (const std::exception &Error) {
    throw ToolError(Path + ": " + Error.what());
  }
}

}  // namespace

void CommandFvBuildDeclare(OptionsDeclaration &Line) {
  Line.About("build the flash image from a layout file and the module ELF files")
      .Required("layout", "FILE", "the board's layout file: the volumes and their files")
      .Required("modules", "DIR", "where the modules' ELF files are")
      .Required("unlock-value", "V", "the debug-unlock value written as the image's marker")
      .Required("out", "IMAGE", "the flash image to write");
}

// The options are all read before any work starts, and the image is written only once it is built
// whole, so a failed build leaves an existing output file as it was.
int CommandFvBuild(const Options &Given) {
  Given.AtMostOperands(0);
  const std::string LayoutPath = Given.Need("layout");
  const std::string Modules = Given.Need("modules");
  const std::string Out = Given.Need("out");
  // Holds no value until LayoutNumber succeeds; the throw on failure keeps it from being read
  // before then.
  uint64_t Unlock;
  if (!LayoutNumber(Given.Need("unlock-value"), &Unlock))
    throw UsageError("--unlock-value '" + Given.Need("unlock-value") + "' is not a number");
  // Loading the layout and building from it share one wrapper, so a failure of either that is not
  // a ToolError is reported under the layout's path.
  Bytes Image = NamedAfter(
      LayoutPath, [&] { return FlashImageBuild(LayoutLoad(LayoutPath), Modules, Unlock); });
  FileWrite(Out, Image);
  return 0;
}

void CommandFvInfoDeclare(OptionsDeclaration &Line) {
  Line.About(
          "list the volumes, files, sections, dependency expressions and images, marking what "
          "the core refuses, steps over, never reaches or never runs; exits 1 when it finds no "
          "volume or marks a problem")
      .Value("layout", "FILE", "name the files as the layout file does")
      .Value("base", "ADDRESS", "the address of the image's first byte (default: it ends at 4 GiB)")
      .Flag("json", "the report as one JSON object, for jq and scripts")
      .Operands("IMAGE", "the flash image or volume to inspect");
}

int CommandFvInfo(const Options &Given) {
  // Operands[0] is read further down, so an empty list has to be refused here.
  if (Given.Operands.empty()) throw UsageError("info needs an IMAGE");
  Given.AtMostOperands(1);
  // Stays empty without --base, which is not the same as address 0: the inspection then gets no
  // base at all.
  std::optional<uint64_t> Base;
  if (Given.Has("base")) {
    uint64_t Value;
    // The || compares Value only after LayoutNumber has filled it in.
    if (!LayoutNumber(Given.Values.at("base"), &Value) || Value > 0xFFFFFFFFu)
      throw UsageError("--base '" + Given.Values.at("base") + "' is not a 32-bit address");
    Base = Value;
  }
  GuidNames Names;
  if (Given.Has("layout")) {
    const std::string LayoutPath = Given.Values.at("layout");
    Layout Map = NamedAfter(LayoutPath, [&] { return LayoutLoad(LayoutPath); });
    // The first name a GUID gets stays: a later entry with the same GUID is passed over. Top
    // entries add no name.
    for (const LayoutVolume &Volume : Map.Volumes)
      for (const LayoutEntry &Entry : Volume.Entries)
        if (!Entry.Top && !Names.NameOf(Entry.Guid)) Names.Add(Entry.Name, Entry.Guid);
  }
  const std::string ImagePath = Given.Operands[0];
  Bytes Image = FileRead(ImagePath);
  if (Image.empty()) throw ToolError(ImagePath + ": empty file");
  // Base is at most 0xFFFFFFFF, so the 64-bit sum does not wrap. An image may end exactly at 4
  // GiB: 0xFFC00000 plus 0x400000 bytes is 0x100000000 and passes, one byte more is refused.
  if (Base && *Base + Image.size() > 0x100000000ull)
    throw ToolError(ImagePath + " does not fit below 4 GiB at that base");
  InspectReport Report = NamedAfter(
      ImagePath, [&] { return InspectImageReport(Image.data(), Image.size(), Names, Base); });
  // Printed before the verdict, so a script that gets status 1 still has the whole report on
  // standard output.
  std::fputs((Given.Flag("json") ? Report.Json() : Report.Text()).c_str(), stdout);
  if (!Report.Faulty()) return 0;
  // The report says what; a script learns it from the status.
  if (!Report.Volumes)
    std::fprintf(stderr, "peihost fv: %s: no firmware volume found\n", ImagePath.c_str());
  else
    std::fprintf(stderr, "peihost fv: %s: %zu problem%s marked in the report\n", ImagePath.c_str(),
                 Report.Problems(), Report.Problems() == 1 ? "" : "s");
  return 1;
}

}  // namespace peihost
