// The input layout of the formatting engine's fuzz target, shared with the seed
// writer: a mode byte, the buffer size, the format's length, the format, then the
// bytes the argument slots are made of.
#pragma once

#include <cstdint>

namespace fuzz {

constexpr uint8_t FORMAT_MODE_POINTERS = 0x01;  // every slot points into the arena
// The slots form an area of a given count (the mode's upper six bits), as a
// debug record's argument area does; the format may ask for more.
constexpr uint8_t FORMAT_MODE_BOUNDED = 0x02;
constexpr uint32_t FORMAT_MODE_COUNT_SHIFT = 2;
constexpr uint32_t FORMAT_HEADER_SIZE = 3;

}  // namespace fuzz
