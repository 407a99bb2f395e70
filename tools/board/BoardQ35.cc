// The q35 board, from its description.
#include "boards/q35/Q35Board.h"
#include "tools/board/BoardDescription.h"

namespace peihost {

namespace {

BoardDescription Q35() {
  BoardDescription Board;
  Board.ImageName = Q35_IMAGE_NAME;
  Board.ImageTarget = Q35_IMAGE_TARGET;
  Board.QemuMachine.assign(std::begin(Q35_QEMU_MACHINE), std::end(Q35_QEMU_MACHINE));
  Board.QemuSettings.assign(std::begin(Q35_QEMU_SETTINGS), std::end(Q35_QEMU_SETTINGS));
  Board.SuccessExit = DXE_IPL_EXIT_SUCCESS;
  for (const BOARD_DEBUG_EXIT_VALUE &Entry : BoardDebugExitValues)
    Board.ExitValues.push_back({Entry.Value, Entry.Text});
  return Board;
}

}  // namespace

const BoardDescription &BoardOfBuild() {
  static const BoardDescription Board = Q35();
  return Board;
}

}  // namespace peihost
