// Status code types and the data record that travels with a status code.
#pragma once

#include "EfiTypes.h"

typedef UINT32 EFI_STATUS_CODE_TYPE;
typedef UINT32 EFI_STATUS_CODE_VALUE;

constexpr EFI_STATUS_CODE_TYPE EFI_STATUS_CODE_TYPE_MASK = 0x000000FF;
constexpr EFI_STATUS_CODE_TYPE EFI_STATUS_CODE_SEVERITY_MASK = 0xFF000000;
constexpr EFI_STATUS_CODE_TYPE EFI_PROGRESS_CODE = 0x00000001;
constexpr EFI_STATUS_CODE_TYPE EFI_ERROR_CODE = 0x00000002;
constexpr EFI_STATUS_CODE_TYPE EFI_DEBUG_CODE = 0x00000003;
constexpr EFI_STATUS_CODE_TYPE EFI_ERROR_MAJOR = 0x80000000;
constexpr EFI_STATUS_CODE_TYPE EFI_ERROR_UNRECOVERED = 0x90000000;
constexpr EFI_STATUS_CODE_VALUE EFI_STATUS_CODE_OPERATION_MASK = 0x0000FFFF;

// An assertion: an unrecovered error, software class, illegal software state.
constexpr EFI_STATUS_CODE_TYPE EFI_ASSERT_STATUS_CODE_TYPE = EFI_ERROR_CODE | EFI_ERROR_UNRECOVERED;
constexpr EFI_STATUS_CODE_VALUE EFI_ASSERT_STATUS_CODE_VALUE = 0x03030007;

struct EFI_STATUS_CODE_DATA {
  UINT16 HeaderSize;
  UINT16 Size;
  EFI_GUID Type;
};
static_assert(sizeof(EFI_STATUS_CODE_DATA) == 20);
static_assert(offsetof(EFI_STATUS_CODE_DATA, Size) == 2);
static_assert(offsetof(EFI_STATUS_CODE_DATA, Type) == 4);

// The record an assertion reports: file name and expression packed at offset 0x34.
constexpr UINT32 ASSERT_DATA_LINE_OFFSET = 0x28;
constexpr UINT32 ASSERT_DATA_TEXT_OFFSET = 0x34;
// The header's Size: the two text lengths, terminators not counted, plus this;
// readers of the record rely on the figure.
constexpr UINT32 ASSERT_DATA_SIZE_BIAS = 12;

// The PEI core's error when dispatch ends with a failure of its own (a move to
// permanent memory that could not be made): software class, PEI core subclass.
// The data record carries the failing status.
constexpr EFI_STATUS_CODE_TYPE PEI_CORE_DISPATCH_FAILED_TYPE = EFI_ERROR_CODE | EFI_ERROR_MAJOR;
constexpr EFI_STATUS_CODE_VALUE PEI_CORE_DISPATCH_FAILED_VALUE = 0x03021001;

struct PEI_CORE_STATUS_DATA {
  EFI_STATUS_CODE_DATA Header;  // Type: gPeiCoreStatusDataGuid
  UINT32 Status;
};
static_assert(sizeof(PEI_CORE_STATUS_DATA) == 24);
static_assert(offsetof(PEI_CORE_STATUS_DATA, Status) == 20);

// A debug message: the error level, then 96 bytes of 4-byte argument slots, then
// the format, as the formatting engine takes them.
constexpr UINT32 DEBUG_DATA_ERROR_LEVEL_OFFSET = 20;
constexpr UINT32 DEBUG_DATA_ARGUMENTS_OFFSET = 24;
constexpr UINT32 DEBUG_DATA_ARGUMENTS_SIZE = 96;
constexpr UINT32 DEBUG_DATA_FORMAT_OFFSET = 120;
constexpr UINT32 DEBUG_DATA_ARGUMENT_SLOTS = DEBUG_DATA_ARGUMENTS_SIZE / 4;
static_assert(DEBUG_DATA_ARGUMENTS_OFFSET + DEBUG_DATA_ARGUMENTS_SIZE == DEBUG_DATA_FORMAT_OFFSET);
