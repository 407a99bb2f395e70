/*
 * Explains how a QEMU run ended and turns that into the command's exit status. QemuRunEndReport
 * first sets QEMU's own failures apart, then prints the words of QemuRunEndText and returns the
 * result of QemuRunEndExitStatus. In all three a killing signal outranks the status.
 */
#include "tools/peihost/session/QemuRunEnd.h"

#include <cstdio>
#include <cstring>

#include "tools/board/BoardDescription.h"

namespace peihost {

std::string QemuRunEndText(int Status, int KilledBy) {
  if (KilledBy)
    return "QEMU was killed by signal " + std::to_string(KilledBy) + " (" + strsignal(KilledBy) +
           ")";
  const BoardDescription &Board = BoardOfBuild();
  // Tested before the odd statuses below, which would otherwise report the board's success value
  // as a failure.
  if (Status == QemuDebugExitStatus(Board.SuccessExit))
    return "the firmware reached the DXE IPL hand-off";
  if (Status == 0) return "the machine reset or powered off, or QEMU was quit";
  // The debug-exit device ends QEMU with the written value doubled plus one: status 33 is odd, and
  // 33 >> 1 gives 0x10.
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

int QemuRunEndExitStatus(int Status, int KilledBy) {
  // Status 0, a reset, power-off or quit, counts as success too.
  return !KilledBy && (Status == QemuDebugExitStatus(BoardOfBuild().SuccessExit) || Status == 0)
             ? 0
             : 1;
}

int QemuRunEndReport(const std::string &Tool, const QemuMachine &Qemu, int Status) {
  // A firmware that writes 0 to the debug-exit port ends QEMU with the same status
  // as QEMU's own failures, which QEMU names on its standard error.
  constexpr int QEMU_OWN_FAILURE = 1;
  const std::string Errors = Qemu.Errors();
  if (!Qemu.KilledBy() && Status == QEMU_OWN_FAILURE && !Errors.empty()) {
    std::fprintf(stderr, "peihost %s: QEMU failed (status %d), not the firmware:\n%s", Tool.c_str(),
                 Status, Errors.c_str());
    return 1;
  }
  std::fprintf(stderr, "peihost %s: %s\n", Tool.c_str(),
               QemuRunEndText(Status, Qemu.KilledBy()).c_str());
  const int Result = QemuRunEndExitStatus(Status, Qemu.KilledBy());
  // QEMU's messages are added only when the run failed.
  if (Result != 0 && !Qemu.Messages().empty()) std::fprintf(stderr, "%s", Qemu.Messages().c_str());
  return Result;
}

}  // namespace peihost
