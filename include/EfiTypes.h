// Base types and status values shared by every module of the image and by the
// simulator. The image is 32-bit: pointers and UINTN are 32 bits wide, and 64-bit
// values cross calls as two 32-bit halves on the stack (the compiler's default).
#pragma once

#include <stddef.h>
#include <stdint.h>

typedef uint8_t UINT8;
typedef uint16_t UINT16;
typedef uint32_t UINT32;
typedef uint64_t UINT64;
typedef int8_t INT8;
typedef int16_t INT16;
typedef int32_t INT32;
typedef int64_t INT64;
typedef uint32_t UINTN;
typedef int32_t INTN;
typedef uint8_t BOOLEAN;
typedef char CHAR8;
typedef uint16_t CHAR16;
typedef void VOID;

typedef UINTN EFI_STATUS;
typedef UINT64 EFI_PHYSICAL_ADDRESS;
typedef UINT32 EFI_BOOT_MODE;
typedef UINT32 EFI_MEMORY_TYPE;

static_assert(sizeof(void *) == 4, "the firmware and its simulator are 32-bit builds");

#define TRUE ((BOOLEAN)1)
#define FALSE ((BOOLEAN)0)

// Every call across an image boundary or through a table uses the IA-32 C calling
// convention; on this target that is the compiler's default.
#define EFIAPI

constexpr EFI_STATUS EFI_SUCCESS = 0;
constexpr EFI_STATUS EFI_INVALID_PARAMETER = 0x80000002;
constexpr EFI_STATUS EFI_UNSUPPORTED = 0x80000003;
constexpr EFI_STATUS EFI_BUFFER_TOO_SMALL = 0x80000005;
constexpr EFI_STATUS EFI_OUT_OF_RESOURCES = 0x80000009;
constexpr EFI_STATUS EFI_NOT_FOUND = 0x8000000E;
constexpr EFI_STATUS EFI_ALREADY_STARTED = 0x80000014;
constexpr EFI_STATUS EFI_SECURITY_VIOLATION = 0x8000001A;
constexpr EFI_STATUS EFI_NOT_AVAILABLE_YET = 0x8000001C;

constexpr bool EFI_ERROR(EFI_STATUS Status) { return (Status & 0x80000000u) != 0; }

struct EFI_GUID {
  UINT32 Data1;
  UINT16 Data2;
  UINT16 Data3;
  UINT8 Data4[8];
};
static_assert(sizeof(EFI_GUID) == 16);

// The table header that opens the PEI services table.
struct EFI_TABLE_HEADER {
  UINT64 Signature;
  UINT32 Revision;
  UINT32 HeaderSize;
  UINT32 CRC32;
  UINT32 Reserved;
};
static_assert(sizeof(EFI_TABLE_HEADER) == 24);
