/*
 * Prints a GUID through FormatString as 36 characters, hyphens included.
 */
#include "support/Format.h"

extern "C" UINT32 FormatGuid(const EFI_GUID *Guid, CHAR8 *Buffer, UINT32 BufferSize) {
  const UINT8 *Tail = Guid->Data4;
  const UINT32 Stored =
      FormatString(Buffer, BufferSize, "%08x-%04x-%04x-%02x%02x-%02x%02x%02x%02x%02x%02x",
                   Guid->Data1, Guid->Data2, Guid->Data3, Tail[0], Tail[1], Tail[2], Tail[3],
                   Tail[4], Tail[5], Tail[6], Tail[7]);
  // A complete GUID stores 37 bytes, NUL included, giving 36.
  return Stored == 0 ? 0 : Stored - 1;
}
