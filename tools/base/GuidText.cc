#include "tools/base/GuidText.h"

#include <cstdio>
#include <cstring>

namespace peihost {

std::string GuidFormat(const EFI_GUID &Guid) {
  char Text[40];
  std::snprintf(Text, sizeof Text, "%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X",
                (unsigned)Guid.Data1, Guid.Data2, Guid.Data3, Guid.Data4[0], Guid.Data4[1],
                Guid.Data4[2], Guid.Data4[3], Guid.Data4[4], Guid.Data4[5], Guid.Data4[6],
                Guid.Data4[7]);
  return Text;
}

static int HexDigit(char C) {
  if (C >= '0' && C <= '9') return C - '0';
  if (C >= 'a' && C <= 'f') return C - 'a' + 10;
  if (C >= 'A' && C <= 'F') return C - 'A' + 10;
  return -1;
}

bool GuidParse(std::string_view Text, EFI_GUID *Guid) {
  if (Text.size() != 36) return false;
  uint8_t Digits[32];
  size_t Count = 0;
  for (size_t I = 0; I < Text.size(); I++) {
    bool DashPlace = I == 8 || I == 13 || I == 18 || I == 23;
    if (DashPlace) {
      if (Text[I] != '-') return false;
      continue;
    }
    int D = HexDigit(Text[I]);
    if (D < 0) return false;
    Digits[Count++] = (uint8_t)D;
  }
  auto Field = [&](size_t First, size_t Length) {
    uint32_t Value = 0;
    for (size_t I = 0; I < Length; I++) Value = (Value << 4) | Digits[First + I];
    return Value;
  };
  Guid->Data1 = Field(0, 8);
  Guid->Data2 = (uint16_t)Field(8, 4);
  Guid->Data3 = (uint16_t)Field(12, 4);
  for (size_t I = 0; I < 8; I++) Guid->Data4[I] = (uint8_t)Field(16 + 2 * I, 2);
  return true;
}

bool GuidEqual(const EFI_GUID &First, const EFI_GUID &Second) {
  return std::memcmp(&First, &Second, sizeof First) == 0;
}

}  // namespace peihost
