// Numbers as the host tools print them: "0x" and upper-case hexadecimal digits,
// at least Digits of them.
#pragma once

#include <cstdint>
#include <string>

namespace peihost {

std::string HexText(uint64_t Value, int Digits = 0);

}  // namespace peihost
