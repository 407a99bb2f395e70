// GUIDs as the PPI database compares them: four 32-bit words, read from any byte
// address (a dependency expression's operand lies unaligned in flash). In line:
// the database compares GUIDs for every slot of every lookup and notification. The
// words are compared in order and the comparison stops at the first that differs;
// most GUIDs differ in the first.
#pragma once

#include "EfiTypes.h"

inline UINT32 GuidWord(const EFI_GUID *Guid, UINT32 Index) {
  UINT32 Word;
  __builtin_memcpy(&Word, reinterpret_cast<const UINT8 *>(Guid) + Index * sizeof(Word),
                   sizeof(Word));
  return Word;
}

inline bool GuidWordsEqual(const EFI_GUID *First, const EFI_GUID *Second) {
  return GuidWord(First, 0) == GuidWord(Second, 0) && GuidWord(First, 1) == GuidWord(Second, 1) &&
         GuidWord(First, 2) == GuidWord(Second, 2) && GuidWord(First, 3) == GuidWord(Second, 3);
}
