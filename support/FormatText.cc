// The one way a converter's finished text goes into the caller's buffer: cut to
// fit, always NUL-terminated, as the engine itself stores text.
#include "support/Format.h"

extern "C" UINT32 FormatCopyText(CHAR8 *Buffer, UINT32 BufferSize, const CHAR8 *Text) {
  if (BufferSize == 0) {
    return 0;
  }
  UINT32 Stored = 0;
  while (Text[Stored] != '\0' && Stored + 1 < BufferSize) {
    Buffer[Stored] = Text[Stored];
    Stored++;
  }
  Buffer[Stored] = '\0';
  return Stored;
}
