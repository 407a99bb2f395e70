// peihost run: build the image if needed, then boot it in QEMU with the serial
// line on this terminal (QEMU's mux: Ctrl-a x quits, Ctrl-a c its monitor).
#include <signal.h>

#include <cstdio>

#include "tools/lib/QemuRunner.h"
#include "tools/lib/ToolError.h"
#include "tools/peihost/Commands.h"
#include "tools/peihost/Options.h"

namespace peihost {

namespace {

// The DXE IPL stand-in ends a good boot by writing this to the isa-debug-exit port.
constexpr uint32_t HAND_OFF_VALUE = 0x10;

// Tells the person at the terminal how the run ended; a boot that reached the
// hand-off is a success for the shell as well.
int ReportRunEnd(int Status) {
  if (Status == QemuDebugExitStatus(HAND_OFF_VALUE)) {
    std::fprintf(stderr, "peihost run: the firmware reached the DXE IPL hand-off\n");
    return 0;
  }
  if (Status == 0) {
    std::fprintf(stderr, "peihost run: the machine reset or powered off, or QEMU was quit\n");
  } else if (Status & 1) {
    std::fprintf(stderr, "peihost run: the firmware ended the run with failure value 0x%X\n",
                 (unsigned)Status >> 1);
  } else {
    std::fprintf(stderr, "peihost run: QEMU exited with status %d\n", Status);
  }
  return Status == 0 ? 0 : 1;
}

}  // namespace

int CommandRun(const CommandWords &Words) {
  Options Given = OptionsParse(Words, {"image"}, {"no-build"});
  if (!Given.Operands.empty()) throw ToolError("unexpected '" + Given.Operands[0] + "'");
  std::string Image = Given.Has("image") ? Given.Values["image"] : PEIHOST_DEFAULT_IMAGE;
  if (!Given.Flags.count("no-build")) {
    int Built = ProcessRun({"cmake", "--build", PEIHOST_BUILD_DIR, "--target", "q35_image"});
    if (Built != 0)
      throw ToolError("building the image failed (cmake --build " PEIHOST_BUILD_DIR ")");
  }
  std::vector<std::string> Command = QemuCommandLine(PEIHOST_QEMU, Image, "mon:stdio");
  // The terminal belongs to QEMU now; a Ctrl-C reaches the guest, not us.
  signal(SIGINT, SIG_IGN);
  signal(SIGQUIT, SIG_IGN);
  return ReportRunEnd(ProcessRun(Command));
}

}  // namespace peihost
