// The input is a layout file for `peihost fv build`. A layout the parser takes is
// built into an image from the build's modules (the fixtures and the board's), so
// that every size, address and alignment it states meets the image builder. Every
// refusal must name the layout file; an image must have the size the layout says.
#include <string>

#include "tests/fuzz/FuzzHost.h"
#include "tools/image/flash/FlashImage.h"
#include "tools/image/flash/Layout.h"

namespace {

constexpr const char *LAYOUT_PATH = "fuzz.layout";
// Images above this are left unbuilt: allocating them shows nothing new.
constexpr uint64_t BUILT_IMAGE_LIMIT = 0x100000;

// Only modules of the build's own directory: a path elsewhere could name any file
// of the machine.
bool ModulesAreLocal(const peihost::Layout &Map) {
  for (const peihost::LayoutVolume &Volume : Map.Volumes) {
    for (const peihost::LayoutEntry &Entry : Volume.Entries) {
      if (Entry.Module.find('/') != std::string::npos || Entry.Module.rfind("..", 0) == 0) {
        return false;
      }
    }
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *Data, size_t Size) {
  const std::string Text(reinterpret_cast<const char *>(Data), Size);
  peihost::Layout Map;
  try {
    Map = peihost::LayoutParse(Text, LAYOUT_PATH);
  } catch (const peihost::ToolError &Error) {
    fuzz::ExpectNamed(Error, LAYOUT_PATH);
    return 0;
  }
  if (Map.ImageSize > BUILT_IMAGE_LIMIT || !ModulesAreLocal(Map)) {
    return 0;
  }
  try {
    peihost::Bytes Image =
        peihost::FlashImageBuild(Map, PEI_FUZZ_MODULES_DIR, 0x1122334455667788ull);
    fuzz::Check(Image.size() == Map.ImageSize, "the image has the layout's size");
  } catch (const peihost::ToolError &Error) {
    fuzz::ExpectNamed(Error, std::string(LAYOUT_PATH) + ":");
  }
  return 0;
}
