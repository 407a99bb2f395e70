#include "support/Format.h"

namespace {

struct STATUS_NAME {
  EFI_STATUS Status;
  const CHAR8 *Name;
};

// Every status that has a name; the texts are the ones developers know from logs.
constexpr STATUS_NAME StatusNames[] = {
    {0x00000000, "Success"},
    {0x00000001, "Warning Unknown Glyph"},
    {0x00000002, "Warning Delete Failure"},
    {0x00000003, "Warning Write Failure"},
    {0x00000004, "Warning Buffer Too Small"},
    {0x80000001, "Load Error"},
    {0x80000002, "Invalid Parameter"},
    {0x80000003, "Unsupported"},
    {0x80000004, "Bad Buffer Size"},
    {0x80000005, "Buffer Too Small"},
    {0x80000006, "Not Ready"},
    {0x80000007, "Device Error"},
    {0x80000008, "Write Protected"},
    {0x80000009, "Out of Resources"},
    {0x8000000A, "Volume Corrupt"},
    {0x8000000B, "Volume Full"},
    {0x8000000C, "No Media"},
    {0x8000000D, "Media changed"},
    {0x8000000E, "Not Found"},
    {0x8000000F, "Access Denied"},
    {0x80000010, "No Response"},
    {0x80000011, "No mapping"},
    {0x80000012, "Time out"},
    {0x80000013, "Not started"},
    {0x80000014, "Already started"},
    {0x80000015, "Aborted"},
    {0x80000016, "ICMP Error"},
    {0x80000017, "TFTP Error"},
    {0x80000018, "Protocol Error"},
};
// Five success and warning codes plus 24 errors.
static_assert(sizeof(StatusNames) / sizeof(StatusNames[0]) == 29);

}  // namespace

// Put together without the engine, which calls this for %r.
extern "C" UINT32 FormatStatus(EFI_STATUS Status, CHAR8 *Buffer, UINT32 BufferSize) {
  for (const STATUS_NAME &Entry : StatusNames) {
    if (Entry.Status == Status) {
      return FormatCopyText(Buffer, BufferSize, Entry.Name);
    }
  }
  CHAR8 Number[FORMAT_NUMBER_AREA_SIZE];
  FormatHexValue(Number, Status, FORMAT_ZERO, FORMAT_UPPER_X_WIDTH);
  return FormatCopyText(Buffer, BufferSize, Number);
}
