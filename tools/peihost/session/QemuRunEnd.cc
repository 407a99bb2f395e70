#include "tools/peihost/session/QemuRunEnd.h"

#include <cstdio>

#include "tools/board/BoardDescription.h"

namespace peihost {

std::string QemuRunEndText(int Status) {
  const BoardDescription &Board = BoardOfBuild();
  if (Status == QemuDebugExitStatus(Board.SuccessExit))
    return "the firmware reached the DXE IPL hand-off";
  if (Status == 0) return "the machine reset or powered off, or QEMU was quit";
  if (Status & 1) {
    const unsigned Value = (unsigned)Status >> 1;
    const char *Text = Board.ExitText((uint8_t)Value);
    char Words[64];
    std::snprintf(Words, sizeof Words,
                  "the firmware ended the run with failure value 0x%X: ", Value);
    return Words + std::string(Text != nullptr ? Text : "not a value this board writes");
  }
  return "QEMU exited with status " + std::to_string(Status);
}

int QemuRunEndExitStatus(int Status) {
  return Status == QemuDebugExitStatus(BoardOfBuild().SuccessExit) || Status == 0 ? 0 : 1;
}

int QemuRunEndReport(const std::string &Tool, const QemuMachine &Qemu, int Status) {
  const std::string Words = Qemu.KilledBy()
                                ? "QEMU was killed by signal " + std::to_string(*Qemu.KilledBy())
                                : QemuRunEndText(Status);
  std::fprintf(stderr, "peihost %s: %s\n", Tool.c_str(), Words.c_str());
  const int Result = Qemu.KilledBy() ? 1 : QemuRunEndExitStatus(Status);
  if (Result != 0 && !Qemu.Messages().empty()) std::fprintf(stderr, "%s", Qemu.Messages().c_str());
  return Result;
}

}  // namespace peihost
