#include "Foundation/Core/Pei/StatusCode/StatusCode.h"
#include "Guids.h"
#include "platform/Processor.h"
#include "support/Ascii.h"
#include "support/BaseMemory.h"

namespace {

constexpr UINT16 ASSERT_DATA_HEADER_SIZE = sizeof(EFI_STATUS_CODE_DATA);
// The two terminators.
constexpr UINT32 ASSERT_TEXT_TERMINATORS = 2;

// Writes only the fields of the record: the gaps at 0x14 and 0x2C are left as found.
// The buffer may have any alignment, so every field goes in with a byte copy.
VOID WriteAssertData(const CHAR8 *FileName, UINT32 FileLength, UINT32 LineNumber,
                     const CHAR8 *Expression, UINT32 ExpressionLength, UINT8 *Buffer) {
  EFI_STATUS_CODE_DATA Header;
  Header.HeaderSize = ASSERT_DATA_HEADER_SIZE;
  Header.Size = static_cast<UINT16>(FileLength + ExpressionLength + ASSERT_DATA_SIZE_BIAS);
  Header.Type = gEfiStatusCodeDataTypeAssertGuid;
  CopyMem(Buffer, &Header, sizeof(Header));
  CopyMem(Buffer + ASSERT_DATA_LINE_OFFSET, &LineNumber, sizeof(LineNumber));
  UINT8 *Text = Buffer + ASSERT_DATA_TEXT_OFFSET;
  CopyMem(Text, FileName, FileLength);
  Text[FileLength] = 0;
  Text += FileLength + 1;
  CopyMem(Text, Expression, ExpressionLength);
  Text[ExpressionLength] = 0;
}

// For a record too large for the buffer: the shorter text stays whole if it fits in
// half the room, and the other is cut to what is left; otherwise both get half.
VOID WriteShortenedAssertData(const CHAR8 *FileName, UINT32 LineNumber, const CHAR8 *Expression,
                              UINTN BufferSize, UINT8 *Buffer) {
  UINT32 Room = BufferSize - ASSERT_DATA_TEXT_OFFSET - ASSERT_TEXT_TERMINATORS;
  UINT32 Half = Room / 2;
  UINT32 FileLength = AsciiLength(FileName);
  UINT32 ExpressionLength = AsciiLength(Expression);
  if (FileLength <= Half) {
    ExpressionLength = Room - FileLength;
  } else if (ExpressionLength <= Half) {
    FileLength = Room - ExpressionLength;
  } else {
    FileLength = Half;
    ExpressionLength = Room - Half;
  }
  WriteAssertData(FileName, FileLength, LineNumber, Expression, ExpressionLength, Buffer);
}

}  // namespace

EFI_STATUS BuildAssertData(const CHAR8 *FileName, UINT32 LineNumber, const CHAR8 *Expression,
                           UINTN BufferSize, VOID *Buffer) {
  UINT32 FileLength = AsciiLength(FileName);
  UINT32 ExpressionLength = AsciiLength(Expression);
  UINT64 Needed = static_cast<UINT64>(ASSERT_DATA_TEXT_OFFSET) + FileLength + ExpressionLength +
                  ASSERT_TEXT_TERMINATORS;
  if (Needed > BufferSize) {
    return EFI_BUFFER_TOO_SMALL;
  }
  WriteAssertData(FileName, FileLength, LineNumber, Expression, ExpressionLength,
                  static_cast<UINT8 *>(Buffer));
  return EFI_SUCCESS;
}

// Reports through the services table, then breaks into the agent; the caller goes
// on when the agent resumes. A record too long for the buffer is still reported,
// with its texts shortened, so the developer sees the file and line.
VOID PeiCoreAssert(EFI_PEI_SERVICES **PeiServices, const CHAR8 *FileName, UINT32 LineNumber,
                   const CHAR8 *Expression) {
  alignas(4) UINT8 Buffer[PEI_ASSERT_BUFFER_SIZE];
  if (EFI_ERROR(BuildAssertData(FileName, LineNumber, Expression, sizeof(Buffer), Buffer))) {
    WriteShortenedAssertData(FileName, LineNumber, Expression, sizeof(Buffer), Buffer);
  }
  if (PeiServices != nullptr && *PeiServices != nullptr) {
    (*PeiServices)
        ->PeiReportStatusCode(PeiServices, EFI_ASSERT_STATUS_CODE_TYPE,
                              EFI_ASSERT_STATUS_CODE_VALUE, 0, GuidPtr(gEfiStandardCallerIdGuid),
                              reinterpret_cast<EFI_STATUS_CODE_DATA *>(Buffer));
  }
  CpuBreakpoint();
}

VOID PeiCoreAssertSite(EFI_PEI_SERVICES **PeiServices, PEI_ASSERT_SITE Site) {
  const PEI_ASSERT_SITE_TEXT &Text = PEI_ASSERT_SITES[Site];
  PeiCoreAssert(PeiServices, Text.File, Text.Line, Text.Expression);
}
