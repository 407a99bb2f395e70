// What the host tools know of the board an image is for, from the board's own
// description (boards/q35/Q35Board.h for q35): the QEMU machine that runs it, the
// image the build makes, the values its modules end a QEMU run with, each in its
// words, and the names of its files and PPIs. A second board is one more description and one more
// source here.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "EfiTypes.h"

namespace peihost {

struct BoardExitValue {
  uint8_t Value;
  const char *Text;
};

// A GUID the board's modules use, under the name its sources give it.
struct BoardGuidName {
  const char *Name;
  EFI_GUID Guid;
};

struct BoardDescription {
  std::string ImageName;    // the image in the build's top folder: "q35.fd"
  std::string ImageTarget;  // the build's target that makes it: "q35_image"
  // QEMU's options before the image and the serial line ("-M q35 ..."), and after
  // the isa-debug-exit device.
  std::vector<std::string> QemuMachine;
  std::vector<std::string> QemuSettings;
  uint8_t SuccessExit = 0;  // what the end of a sound boot writes to the exit port
  std::vector<BoardExitValue> ExitValues;
  // The board's files by their layout names, and the PPIs its own modules install.
  std::vector<BoardGuidName> GuidNames;

  // The words for a value the board's modules write; null for any other.
  const char *ExitText(uint8_t Value) const;
};

// The board this build's image is for (q35, the only one so far).
const BoardDescription &BoardOfBuild();

}  // namespace peihost
