// The formatting engine: text from a format and 4-byte argument slots into a
// buffer of known size, never past its end. Its dialect: upper-case hexadecimal
// for %x and %X, 16-bit strings for %s, %g a GUID, %t an EFI_TIME, %r an
// EFI_STATUS by name, a thousands separator, and a CR before every LF written in
// the format. Not the console's print, which has rules of its own.
#pragma once

#include "EfiTypes.h"

// Flags built while a conversion is parsed, as the number converters take them.
constexpr UINT32 FORMAT_LEFT = 0x01;    // '-': numbers get no padding
constexpr UINT32 FORMAT_PLUS = 0x02;    // '+': accepted, no effect
constexpr UINT32 FORMAT_SPACE = 0x04;   // ' ': accepted, no effect
constexpr UINT32 FORMAT_COMMA = 0x08;   // ',': decimal digits in groups of three
constexpr UINT32 FORMAT_LONG = 0x10;    // 'l', 'L': a 64-bit argument in two slots
constexpr UINT32 FORMAT_ZERO = 0x20;    // '0', and %X: pad with '0'
constexpr UINT32 FORMAT_SIGNED = 0x80;  // %d

// The number converters' scratch area: the longest 64-bit decimal with
// separators (26 characters), a sign and the NUL fit, and a width up to
// FORMAT_NUMBER_WIDTH_LIMIT.
constexpr UINT32 FORMAT_NUMBER_AREA_SIZE = 30;
constexpr UINT32 FORMAT_NUMBER_WIDTH_LIMIT = FORMAT_NUMBER_AREA_SIZE - 1;

// %X zero-fills to this width (as FormatStatus prints a status without a name).
constexpr UINT32 FORMAT_UPPER_X_WIDTH = 16;

// FormatStringBoundedV's count for a list whose length only the format gives.
constexpr UINT32 FORMAT_SLOTS_UNBOUNDED = 0xFFFFFFFF;

extern "C" {
// Both return the bytes stored, the NUL included: at most BufferSize, which
// means the text was cut. A BufferSize of 0 writes nothing and returns 0.
// Arguments points at consecutive 4-byte slots, the layout of the image's
// variable argument lists: one per conversion, two for an 'l' integer (low half
// first), one more for a '*' width.
UINT32 FormatString(CHAR8 *Buffer, UINT32 BufferSize, const CHAR8 *Format, ...);
UINT32 FormatStringV(CHAR8 *Buffer, UINT32 BufferSize, const CHAR8 *Format, const VOID *Arguments);
// The same over an argument area of SlotCount slots, such as a debug record's:
// a slot the format asks for beyond them reads 0 (a null pointer for %a, %s, %g
// and %t), so nothing past the area is read. With enough slots the text is
// FormatStringV's.
UINT32 FormatStringBoundedV(CHAR8 *Buffer, UINT32 BufferSize, const CHAR8 *Format,
                            const VOID *Arguments, UINT32 SlotCount);

// Text (FORMAT_NUMBER_AREA_SIZE bytes) receives the NUL-terminated number. A
// width beyond FORMAT_NUMBER_WIDTH_LIMIT is taken as that limit.
VOID FormatHexValue(CHAR8 *Text, UINT64 Value, UINT32 Flags, UINT32 Width);
VOID FormatDecimalValue(CHAR8 *Text, UINT64 Value, UINT32 Flags, UINT32 Width);

// The three return the characters stored, the NUL not counted; the text is cut
// as the engine cuts it (BufferSize - 1 characters and the NUL; nothing for a
// BufferSize of 0).
UINT32 FormatGuid(const EFI_GUID *Guid, CHAR8 *Buffer, UINT32 BufferSize);
// The status's name, or its digits as %X prints them when it has none.
UINT32 FormatStatus(EFI_STATUS Status, CHAR8 *Buffer, UINT32 BufferSize);
UINT32 FormatCopyText(CHAR8 *Buffer, UINT32 BufferSize, const CHAR8 *Text);
}
