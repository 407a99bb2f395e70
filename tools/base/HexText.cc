#include "tools/base/HexText.h"

#include <cstdio>

namespace peihost {

std::string HexText(uint64_t Value, int Digits) {
  char Text[24];
  std::snprintf(Text, sizeof Text, "0x%0*llX", Digits, (unsigned long long)Value);
  return Text;
}

}  // namespace peihost
