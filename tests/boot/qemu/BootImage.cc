// One boot through the host library's QEMU runner: the serial line on a socket
// that QEMU serves with wait=on, so the firmware starts only once we listen.
#include <chrono>
#include <exception>
#include <sstream>

#include "QemuBoot.h"
#include "tools/lib/QemuRunner.h"

namespace {

// Under TCG a boot takes well under a second; the margin is for loaded machines.
constexpr peihost::Milliseconds RunTimeout = std::chrono::seconds(60);

}  // namespace

BootCapture QemuBootImage(const std::string &Image, const std::vector<std::string> &Extra) {
  BootCapture Capture;
  Capture.Ran = true;
  try {
    peihost::QemuMachine Qemu(PEI_QEMU, Image, Extra);
    const std::optional<int> Status = Qemu.Wait(RunTimeout);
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

std::vector<std::string> SerialLines(const std::string &Serial) {
  std::vector<std::string> Lines;
  std::istringstream Stream(Serial);
  for (std::string Line; std::getline(Stream, Line);) {
    if (!Line.empty() && Line.back() == '\r') {
      Line.pop_back();
    }
    Lines.push_back(Line);
  }
  return Lines;
}
