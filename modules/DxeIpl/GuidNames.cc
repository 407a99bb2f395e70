#include "modules/DxeIpl/GuidNames.h"

#include "Board.h"
#include "BoardFiles.h"
#include "DemoPpiGuid.h"
#include "Guids.h"
#include "support/Guid.h"

namespace {

struct GUID_NAME {
  const EFI_GUID *Guid;
  const CHAR8 *Name;
};

#define GUID_NAME_ENTRY(Name, ...) {&Name, #Name},
#define BOARD_FILE_NAME_ENTRY(Name, ...) {&gBoard##Name##FileGuid, #Name},
// The board's files go by their names in the layout; so does the demo PPI.
constexpr GUID_NAME GUID_NAMES[] = {
    // clang-format off
    PEI_KNOWN_GUIDS(GUID_NAME_ENTRY)
    BOARD_FILES(BOARD_FILE_NAME_ENTRY)
    // clang-format on
    {&gDemoPpiGuid, "DemoPpi"},
};
#undef GUID_NAME_ENTRY
#undef BOARD_FILE_NAME_ENTRY

}  // namespace

const CHAR8 *GuidName(const EFI_GUID *Guid) {
  for (const GUID_NAME &Entry : GUID_NAMES) {
    if (CompareGuid(Entry.Guid, Guid)) {
      return Entry.Name;
    }
  }
  return nullptr;
}

VOID GuidPrintNamed(const EFI_GUID *Guid) {
  BoardPrintGuid(Guid);
  const CHAR8 *Name = GuidName(Guid);
  if (Name != nullptr) {
    BoardPrint("(");
    BoardPrint(Name);
    BoardPrint(")");
  }
}
