// An assertion's status-code data record laid out as the core's assertion
// builder lays it out: the header, the line, then the file and the expression,
// each with its NUL. The bytes the layout leaves between them read 0xCC.
#pragma once

#include <cstring>
#include <vector>

#include "Guids.h"
#include "StatusCodeTypes.h"

inline std::vector<uint8_t> AssertRecord(const char *File, UINT32 Line, const char *Expression) {
  std::vector<uint8_t> Record(
      ASSERT_DATA_TEXT_OFFSET + std::strlen(File) + std::strlen(Expression) + 2, 0xCC);
  EFI_STATUS_CODE_DATA Header = {
      0x14, static_cast<UINT16>(std::strlen(File) + std::strlen(Expression) + 12),
      gEfiStatusCodeDataTypeAssertGuid};
  std::memcpy(Record.data(), &Header, sizeof(Header));
  std::memcpy(Record.data() + ASSERT_DATA_LINE_OFFSET, &Line, 4);
  std::strcpy(reinterpret_cast<char *>(Record.data() + ASSERT_DATA_TEXT_OFFSET), File);
  std::strcpy(
      reinterpret_cast<char *>(Record.data() + ASSERT_DATA_TEXT_OFFSET + std::strlen(File) + 1),
      Expression);
  return Record;
}
