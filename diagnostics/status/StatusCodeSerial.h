// Status codes as text on COM1: an assertion line, a module's own debug message,
// or an error line. Only modules that go through the agent's software interrupt
// get here; the core's own status codes go to port 0x80 alone.
#pragma once

#include "EfiTypes.h"
#include "StatusCodeTypes.h"

// The text a status code prints is formatted into this many bytes, NUL included.
constexpr UINT32 STATUS_CODE_TEXT_SIZE = 200;

extern "C" {
// Prints the line for the status code, if it has one; always EFI_SUCCESS. An
// assertion is only reported: this neither halts nor enters the debugger.
EFI_STATUS StatusCodeToSerial(EFI_STATUS_CODE_TYPE CodeType, EFI_STATUS_CODE_VALUE Value,
                              UINT32 Instance, const EFI_GUID *CallerId,
                              const EFI_STATUS_CODE_DATA *Data);

// TRUE with the record's texts and line when the code is an assertion (an
// unrecovered error, illegal software state) that carries a record; the outputs
// are untouched otherwise.
BOOLEAN ExtractAssertInfo(EFI_STATUS_CODE_TYPE CodeType, EFI_STATUS_CODE_VALUE Value,
                          const EFI_STATUS_CODE_DATA *Data, const CHAR8 **FileName,
                          const CHAR8 **Description, UINT32 *LineNumber);

// TRUE with the record's error level, argument slots and format when Data is a
// debug-message record, recognised by its type GUID.
BOOLEAN ExtractDebugInfo(const EFI_STATUS_CODE_DATA *Data, UINT32 *ErrorLevel,
                         const VOID **Arguments, const CHAR8 **Format);
}
