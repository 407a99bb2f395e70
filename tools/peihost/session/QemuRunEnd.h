// How a QEMU run that peihost started came to its end, told in the board's words
// for the value the firmware wrote to the isa-debug-exit port. peihost run and a
// debug session on --image both say it so, and exit with the same status.
#pragma once

#include <string>

#include "tools/line/QemuRunner.h"

namespace peihost {

// The words for QEMU's exit status, or for the signal that killed it (0 for
// none), e.g. "the firmware reached the DXE IPL hand-off".
std::string QemuRunEndText(int Status, int KilledBy);
// The tool's exit status for that end: 0 for the hand-off, a reset, a power-off or
// a quit; 1 for a failure the firmware reported, a QEMU killed, or any other end.
int QemuRunEndExitStatus(int Status, int KilledBy);
// Prints "peihost TOOL: " and the words on standard error, and QEMU's own
// messages after them for an end other than success; the tool's exit status. A
// QEMU that failed by itself (status 1 with errors of its own) is told as such,
// not as the firmware's value 0.
int QemuRunEndReport(const std::string &Tool, const QemuMachine &Qemu, int Status);

}  // namespace peihost
