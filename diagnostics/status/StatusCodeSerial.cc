#include "diagnostics/status/StatusCodeSerial.h"

#include "Guids.h"
#include "agent/transport/SerialTransport.h"
#include "support/Ascii.h"
#include "support/Format.h"
#include "support/Guid.h"

namespace {

constexpr EFI_STATUS_CODE_TYPE ASSERT_TYPE_MASK = 0xFF0000FF;
constexpr EFI_STATUS_CODE_VALUE EFI_SW_EC_ILLEGAL_SOFTWARE_STATE = 0x0007;

const UINT8 *Bytes(const EFI_STATUS_CODE_DATA *Data) {
  return reinterpret_cast<const UINT8 *>(Data);
}

UINT32 ReadU32(const UINT8 *At) {
  UINT32 Value;
  __builtin_memcpy(&Value, At, sizeof(Value));
  return Value;
}

// The error line is built in pieces, each appended over the NUL of the text so
// far and cut at the buffer's end.
UINT32 FormatErrorLine(CHAR8 *Text, EFI_STATUS_CODE_TYPE CodeType, EFI_STATUS_CODE_VALUE Value,
                       UINT32 Instance, const EFI_GUID *CallerId,
                       const EFI_STATUS_CODE_DATA *Data) {
  UINT32 Used =
      FormatString(Text, STATUS_CODE_TEXT_SIZE, "ERROR: C%x:V%x I%x", CodeType, Value, Instance) -
      1;
  if (CallerId != nullptr) {
    Used += FormatString(Text + Used, STATUS_CODE_TEXT_SIZE - Used, " %g", CallerId) - 1;
  }
  if (Data != nullptr) {
    Used += FormatString(Text + Used, STATUS_CODE_TEXT_SIZE - Used, " %x", Data) - 1;
  }
  Used += FormatString(Text + Used, STATUS_CODE_TEXT_SIZE - Used, "\n") - 1;
  return Used;
}

}  // namespace

extern "C" BOOLEAN ExtractAssertInfo(EFI_STATUS_CODE_TYPE CodeType, EFI_STATUS_CODE_VALUE Value,
                                     const EFI_STATUS_CODE_DATA *Data, const CHAR8 **FileName,
                                     const CHAR8 **Description, UINT32 *LineNumber) {
  if (Data == nullptr || (CodeType & ASSERT_TYPE_MASK) != EFI_ASSERT_STATUS_CODE_TYPE ||
      (Value & EFI_STATUS_CODE_OPERATION_MASK) != EFI_SW_EC_ILLEGAL_SOFTWARE_STATE) {
    return FALSE;
  }
  const CHAR8 *File = reinterpret_cast<const CHAR8 *>(Bytes(Data) + ASSERT_DATA_TEXT_OFFSET);
  *FileName = File;
  *Description = File + AsciiLength(File) + 1;
  *LineNumber = ReadU32(Bytes(Data) + ASSERT_DATA_LINE_OFFSET);
  return TRUE;
}

extern "C" BOOLEAN ExtractDebugInfo(const EFI_STATUS_CODE_DATA *Data, UINT32 *ErrorLevel,
                                    const VOID **Arguments, const CHAR8 **Format) {
  if (Data == nullptr || !CompareGuid(&Data->Type, &gEfiStatusCodeDataTypeDebugGuid)) {
    return FALSE;
  }
  *ErrorLevel = ReadU32(Bytes(Data) + DEBUG_DATA_ERROR_LEVEL_OFFSET);
  *Arguments = Bytes(Data) + DEBUG_DATA_ARGUMENTS_OFFSET;
  *Format = reinterpret_cast<const CHAR8 *>(Bytes(Data) + DEBUG_DATA_FORMAT_OFFSET);
  return TRUE;
}

// The error level filters nothing: every debug message is printed, whatever
// the code it came with.
extern "C" EFI_STATUS StatusCodeToSerial(EFI_STATUS_CODE_TYPE CodeType, EFI_STATUS_CODE_VALUE Value,
                                         UINT32 Instance, const EFI_GUID *CallerId,
                                         const EFI_STATUS_CODE_DATA *Data) {
  CHAR8 Text[STATUS_CODE_TEXT_SIZE];
  Text[0] = '\0';
  const CHAR8 *FileName;
  const CHAR8 *Description;
  UINT32 LineNumber;
  UINT32 ErrorLevel;
  const VOID *Arguments;
  const CHAR8 *Format;
  if (ExtractAssertInfo(CodeType, Value, Data, &FileName, &Description, &LineNumber)) {
    FormatString(Text, sizeof(Text), "\nASSERT: %a +%d: %a\n", FileName, LineNumber, Description);
  } else if (ExtractDebugInfo(Data, &ErrorLevel, &Arguments, &Format)) {
    // The record's format may ask for more slots than its area holds.
    FormatStringBoundedV(Text, sizeof(Text), Format, Arguments, DEBUG_DATA_ARGUMENT_SLOTS);
  } else if ((CodeType & EFI_STATUS_CODE_TYPE_MASK) == EFI_ERROR_CODE) {
    FormatErrorLine(Text, CodeType, Value, Instance, CallerId, Data);
  }
  if (Text[0] != '\0') {
    SerialPortWriteString(Text);
  }
  return EFI_SUCCESS;
}
