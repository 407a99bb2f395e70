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
  size_t Queries = 0;  // identify queries the test answered as a terminal
  size_t Prompts = 0;  // console prompts it typed a line at
};

// Boots Image with the reference command line and Extra arguments after it (a
// later -m or -cpu replaces the reference one), reading the serial line until QEMU
// exits or the timeout passes; a run that does not end by itself is stopped. The
// test answers the agent's identify queries as a person's terminal and types the
// console lines in turn at its prompts, "go" once they are used up.
BootCapture QemuBootImage(const std::string &Image = Q35_IMAGE_PATH,
                          const std::vector<std::string> &Extra = {},
                          const std::vector<std::string> &ConsoleLines = {});

// The serial output as lines, without their CR LF ends.
std::vector<std::string> SerialLines(const std::string &Serial);
