// POST codes on port 0x80: the one-byte progress code of a status code, and a
// 16-bit code carried in the upper half of a 32-bit write.
#pragma once

#include "EfiTypes.h"
#include "StatusCodeTypes.h"

extern "C" {
// TRUE with the port-80 code defined for a progress code of that Value.
BOOLEAN LookupPostCode(EFI_STATUS_CODE_TYPE CodeType, EFI_STATUS_CODE_VALUE Value, UINT8 *Code);
// Writes the code, if one is defined, to port 0x80. Instance, CallerId and Data
// are taken so that the status-code paths can pass their arguments on unchanged.
EFI_STATUS StatusCodeToPort80(EFI_STATUS_CODE_TYPE CodeType, EFI_STATUS_CODE_VALUE Value,
                              UINT32 Instance, const EFI_GUID *CallerId,
                              const EFI_STATUS_CODE_DATA *Data);
// Puts Code in ports 0x82-0x83, rewriting 0x80-0x81 with what they read back.
EFI_STATUS WritePostCode16(UINT16 Code);
}
