// The input layout of the formatting engine's fuzz target, shared with the seed
// writer: a mode byte, the buffer size, the format's length, the format, then the
// bytes the argument slots are made of.
#pragma once

#include <cstdint>

namespace fuzz {

constexpr uint8_t FORMAT_MODE_POINTERS = 0x01;  // every slot points into the arena
constexpr uint32_t FORMAT_HEADER_SIZE = 3;

}  // namespace fuzz
