#include "tools/peihost/CoreStateFiles.h"

#include <filesystem>

#include "tools/board/BoardDescription.h"
#include "tools/peihost/Commands.h"

namespace peihost {

namespace {

constexpr const char *LAYOUT_EXTENSION = ".layout";

// The build writes the layout it made an image from beside that image.
std::string LayoutBeside(const std::filesystem::path &Image) {
  std::filesystem::path Layout = Image;
  Layout.replace_extension(LAYOUT_EXTENSION);
  return std::filesystem::exists(Layout) ? Layout.string() : "";
}

}  // namespace

void CoreStateFilesDeclare(OptionsDeclaration &Line, const std::string &ModulesUse) {
  Line.Value("layout", "FILE",
             "the image's layout, which names its files and volumes (default: the one beside "
             "the image, or the build's)");
  CommandSymbolsDeclare(Line, ModulesUse);
}

PeiTargetSettings CoreStateFiles(const Options &Given) {
  PeiTargetSettings Settings;
  Settings.ModulesDir = CommandSymbolSources(Given).ModulesDir;
  if (Given.Has("layout")) {
    Settings.LayoutPath = Given.Values.at("layout");
    return Settings;
  }
  if (Given.Has("image")) Settings.LayoutPath = LayoutBeside(Given.Values.at("image"));
  if (Settings.LayoutPath.empty())
    Settings.LayoutPath =
        LayoutBeside(std::filesystem::path(PEIHOST_BUILD_DIR) / BoardOfBuild().ImageName);
  return Settings;
}

}  // namespace peihost
