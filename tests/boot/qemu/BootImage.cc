// One boot through the host library's QEMU runner: the serial line on a socket
// that QEMU serves with wait=on, so the firmware starts only once we listen.
#include "QemuBoot.h"

#include <chrono>
#include <exception>

#include "tools/lib/QemuRunner.h"

namespace {

// Under TCG the boot takes well under a second; the margin is for loaded machines.
constexpr peihost::Milliseconds ReportTimeout = std::chrono::seconds(60);
constexpr peihost::Milliseconds ExitTimeout = std::chrono::seconds(10);

}  // namespace

BootCapture QemuBootImage() {
  BootCapture Capture;
  Capture.Ran = true;
  try {
    peihost::QemuMachine Qemu(PEI_QEMU, Q35_IMAGE_PATH);
    Qemu.Serial().WaitFor("end of hand-off report", ReportTimeout);
    // The rest of the report's last line, and whatever follows until QEMU exits.
    Qemu.Serial().ReadUntilClosed(ExitTimeout);
    const std::optional<int> Status = Qemu.Wait(ExitTimeout);
    Capture.ExitStatus = Status ? *Status : Qemu.Stop();
    Capture.Serial = Qemu.Serial().Received();
    if (!Status) {
      Capture.Serial += "\n[QEMU did not exit; stopped]\n" + Qemu.Messages();
    }
  } catch (const std::exception &Error) {
    Capture.Serial = std::string("[QEMU could not be run: ") + Error.what() + "]";
  }
  Capture.Report = HandOffReportParse(Capture.Serial);
  return Capture;
}
