// The q35 board, from its description.
#include "DemoPpiGuid.h"
#include "Q35FlashMap.h"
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
#define Q35_BOARD_FILE_NAME(Name, ...) Board.GuidNames.push_back({#Name, gQ35##Name##FileGuid});
  BOARD_FILES(Q35_BOARD_FILE_NAME)
#undef Q35_BOARD_FILE_NAME
  // The name the demo modules' sources give their PPI.
  Board.GuidNames.push_back({"DemoPpi", gDemoPpiGuid});
  return Board;
}

}  // namespace

const BoardDescription &BoardOfBuild() {
  static const BoardDescription Board = Q35();
  return Board;
}

}  // namespace peihost
