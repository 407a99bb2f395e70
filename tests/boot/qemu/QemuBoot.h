// One boot of an image in QEMU with the serial line captured.
#pragma once

#include <string>
#include <vector>

#include "ReportLines.h"

struct BootCapture {
  bool Ran = false;
  int ExitStatus = -1;  // QEMU's
  std::string Serial;   // every byte the firmware sent on COM1
  HandOffReport Report;
};

// Boots Image with the reference command line and Extra arguments after it (a
// later -m or -cpu replaces the reference one), reading the serial line until QEMU
// exits or the timeout passes; a run that does not end by itself is stopped.
BootCapture QemuBootImage(const std::string &Image = Q35_IMAGE_PATH,
                          const std::vector<std::string> &Extra = {});

// The serial output as lines, without their CR LF ends.
std::vector<std::string> SerialLines(const std::string &Serial);
