#include "modules/lib/PeimAgent.h"

#include "Guids.h"
#include "platform/AgentServiceCall.h"
#include "support/Ascii.h"
#include "support/BaseMemory.h"

namespace {

// A debug record as the agent reads it: the header, the error level, the 24
// argument slots, then the format.
struct BOARD_DEBUG_RECORD {
  EFI_STATUS_CODE_DATA Header;
  UINT32 ErrorLevel;
  UINT32 Arguments[DEBUG_DATA_ARGUMENT_SLOTS];
  CHAR8 Format[PEIM_DEBUG_FORMAT_SIZE];
};
static_assert(offsetof(BOARD_DEBUG_RECORD, ErrorLevel) == DEBUG_DATA_ERROR_LEVEL_OFFSET);
static_assert(offsetof(BOARD_DEBUG_RECORD, Arguments) == DEBUG_DATA_ARGUMENTS_OFFSET);
static_assert(sizeof(BOARD_DEBUG_RECORD::Arguments) == DEBUG_DATA_ARGUMENTS_SIZE);
static_assert(offsetof(BOARD_DEBUG_RECORD, Format) == DEBUG_DATA_FORMAT_OFFSET);

UINT32 Slot(const VOID *Pointer) { return (UINT32)(UINTN)Pointer; }

// Copies Text into Area of Size bytes, cut to fit and NUL-terminated; returns the
// characters copied.
UINT32 CopyText(CHAR8 *Area, UINT32 Size, const CHAR8 *Text) {
  UINT32 Length = AsciiLength(Text);
  if (Length > Size - 1) {
    Length = Size - 1;
  }
  CopyMem(Area, Text, Length);
  Area[Length] = '\0';
  return Length;
}

EFI_STATUS ReportToSerial(EFI_STATUS_CODE_TYPE CodeType, EFI_STATUS_CODE_VALUE Value,
                          const VOID *Data) {
  return AgentServiceCall(AGENT_SERVICE_STATUS_CODE_SERIAL, CodeType, Value, 0, 0, Slot(Data));
}

}  // namespace

// On this target a variable argument list is a pointer to the caller's 4-byte
// stack slots: the agent's argument list.
static_assert(__is_same(__builtin_va_list, char *));

UINT32 PeimAgentPrint(const CHAR8 *Format, ...) {
  __builtin_va_list Arguments;
  __builtin_va_start(Arguments, Format);
  const UINT32 Printed =
      AgentServiceCall(AGENT_SERVICE_PRINT, Slot(Format), Slot(Arguments), 0, 0, 0);
  __builtin_va_end(Arguments);
  return Printed;
}

UINT32 PeimAgentDebug(UINT32 ErrorLevel, const CHAR8 *Format, ...) {
  __builtin_va_list Arguments;
  __builtin_va_start(Arguments, Format);
  const UINT32 Stored = AgentServiceCall(AGENT_SERVICE_DEBUG_MESSAGE, ErrorLevel, Slot(Format),
                                         Slot(Arguments), 0, 0);
  __builtin_va_end(Arguments);
  return Stored;
}

EFI_STATUS PeimAgentReportDebugCode(EFI_STATUS_CODE_VALUE Value, UINT32 ErrorLevel,
                                    const CHAR8 *Format, const UINT32 *Slots, UINT32 SlotCount) {
  BOARD_DEBUG_RECORD Record;
  FillMem(&Record, sizeof(Record), 0);
  const UINT32 Length = CopyText(Record.Format, sizeof(Record.Format), Format);
  Record.Header.HeaderSize = sizeof(EFI_STATUS_CODE_DATA);
  Record.Header.Size =
      (UINT16)(DEBUG_DATA_FORMAT_OFFSET + Length + 1 - sizeof(EFI_STATUS_CODE_DATA));
  Record.Header.Type = gEfiStatusCodeDataTypeDebugGuid;
  Record.ErrorLevel = ErrorLevel;
  if (SlotCount > DEBUG_DATA_ARGUMENT_SLOTS) {
    SlotCount = DEBUG_DATA_ARGUMENT_SLOTS;
  }
  CopyMem(Record.Arguments, Slots, SlotCount * sizeof(UINT32));
  return ReportToSerial(EFI_DEBUG_CODE, Value, &Record);
}

EFI_STATUS PeimAgentReportAssert(const CHAR8 *File, UINT32 Line, const CHAR8 *Expression) {
  alignas(4) UINT8 Record[ASSERT_DATA_TEXT_OFFSET + 2 * PEIM_ASSERT_TEXT_SIZE];
  FillMem(Record, sizeof(Record), 0);
  CHAR8 *Text = (CHAR8 *)Record + ASSERT_DATA_TEXT_OFFSET;
  const UINT32 FileLength = CopyText(Text, PEIM_ASSERT_TEXT_SIZE, File);
  const UINT32 ExpressionLength =
      CopyText(Text + FileLength + 1, PEIM_ASSERT_TEXT_SIZE, Expression);
  EFI_STATUS_CODE_DATA Header;
  Header.HeaderSize = sizeof(EFI_STATUS_CODE_DATA);
  Header.Size = (UINT16)(FileLength + ExpressionLength + ASSERT_DATA_SIZE_BIAS);
  Header.Type = gEfiStatusCodeDataTypeAssertGuid;
  CopyMem(Record, &Header, sizeof(Header));
  CopyMem(Record + ASSERT_DATA_LINE_OFFSET, &Line, sizeof(Line));
  return ReportToSerial(EFI_ASSERT_STATUS_CODE_TYPE, EFI_ASSERT_STATUS_CODE_VALUE, Record);
}
