// Past command lines in a 128-byte ring, stored back to back. A new line
// overwrites the oldest text; an entry whose first character is overwritten is
// dropped with every entry older than it, and at most 19 entries are kept.
#include "console/prompt/Console.h"
#include "support/Ascii.h"

namespace {

constexpr UINT32 RING = CONSOLE_HISTORY_TEXT_BYTES;

// The count as a bound: a context written from outside must not send the
// bounds array past its end.
UINT32 HistoryEntries(const CONSOLE_HISTORY *History) {
  return History->HistoryCount <= CONSOLE_HISTORY_MAX_ENTRIES ? History->HistoryCount
                                                              : CONSOLE_HISTORY_MAX_ENTRIES;
}

}  // namespace

extern "C" BOOLEAN HistoryEntry(const CONSOLE_HISTORY *History, UINT32 StepsBack, UINT32 *Start,
                                UINT32 *Length) {
  if (StepsBack >= HistoryEntries(History)) {
    return FALSE;
  }
  UINT32 First = History->HistoryBounds[StepsBack + 1] % RING;
  UINT32 End = History->HistoryBounds[StepsBack] % RING;
  *Start = First;
  *Length = (End + RING - First) % RING;
  return TRUE;
}

extern "C" VOID HistoryAdd(CONSOLE_HISTORY *History, const CHAR8 *Line) {
  UINT32 Length = AsciiLength(Line);
  if (Length == 0 || Length > RING) {
    return;
  }
  UINT32 Begin = History->HistoryBounds[0] % RING;
  for (UINT32 Index = 0; Index < Length; Index++) {
    History->HistoryText[(Begin + Index) % RING] = Line[Index];
  }
  UINT32 End = (Begin + Length) % RING;

  // The newest entry whose start was written over goes, and all older ones with it.
  UINT32 Count = HistoryEntries(History);
  for (UINT32 Entry = 1; Entry <= Count; Entry++) {
    UINT32 Start = History->HistoryBounds[Entry] % RING;
    if ((Start + RING - Begin) % RING < Length) {
      Count = Entry - 1;
      break;
    }
  }
  if (Count == CONSOLE_HISTORY_MAX_ENTRIES) {
    Count--;
  }

  for (UINT32 Entry = Count; Entry >= 1; Entry--) {
    History->HistoryBounds[Entry + 1] = History->HistoryBounds[Entry];
  }
  History->HistoryBounds[1] = (UINT8)Begin;
  History->HistoryBounds[0] = (UINT8)End;
  History->HistoryCount = (UINT8)(Count + 1);
  History->HistoryBrowse = 0;
}
