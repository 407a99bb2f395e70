// peihost run: build the image if needed, then boot it in QEMU with the serial
// line on this terminal (QEMU's mux: Ctrl-a x quits, Ctrl-a c its monitor).
#include <signal.h>

#include <cstdio>

#include "tools/lib/QemuRunner.h"
#include "tools/lib/ToolError.h"
#include "tools/peihost/Commands.h"
#include "tools/peihost/Options.h"

namespace peihost {

int CommandRun(const CommandWords &Words) {
  Options Given = OptionsParse(Words, {"image"}, {"no-build"});
  if (!Given.Operands.empty()) throw ToolError("unexpected '" + Given.Operands[0] + "'");
  std::string Image = Given.Has("image") ? Given.Values["image"] : PEIHOST_DEFAULT_IMAGE;
  if (!Given.Flags.count("no-build")) {
    int Built = ProcessRun({"cmake", "--build", PEIHOST_BUILD_DIR, "--target", "q35_image"});
    if (Built != 0) throw ToolError("building the image failed (cmake --build " PEIHOST_BUILD_DIR ")");
  }
  std::vector<std::string> Command = QemuCommandLine(PEIHOST_QEMU, Image, "mon:stdio");
  // The terminal belongs to QEMU now; a Ctrl-C reaches the guest, not us.
  signal(SIGINT, SIG_IGN);
  signal(SIGQUIT, SIG_IGN);
  return ProcessRun(Command);
}

}  // namespace peihost
