// One boot of the image in QEMU with the serial line captured.
#pragma once

#include <string>

#include "ReportLines.h"

struct BootCapture {
  bool Ran = false;
  int ExitStatus = -1;  // QEMU's
  std::string Serial;   // every byte the firmware sent on COM1
  HandOffReport Report;
};

// Boots Q35_IMAGE_PATH with the reference command line and reads the serial line
// until the report's last line or the timeout.
BootCapture QemuBootImage();
