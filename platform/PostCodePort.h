// The chipset's POST-code port: one-byte progress codes, and 16-bit codes in the
// upper half of a 32-bit write. The debug agent's port-80 watch traps it.
#pragma once

#include "EfiTypes.h"

constexpr UINT16 POST_CODE_PORT = 0x80;
