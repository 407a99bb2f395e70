// Little-endian byte buffers: what every image, volume and file is built in.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace peihost {

using Bytes = std::vector<uint8_t>;

// Stores byte by byte, so At needs no alignment and the host's byte order does not matter: 0x1234
// becomes 34 12.
inline void BytesPut16(uint8_t *At, uint16_t Value) {
  At[0] = (uint8_t)Value;
  At[1] = (uint8_t)(Value >> 8);
}
inline void BytesPut32(uint8_t *At, uint32_t Value) {
  BytesPut16(At, (uint16_t)Value);
  BytesPut16(At + 2, (uint16_t)(Value >> 16));
}
inline void BytesPut64(uint8_t *At, uint64_t Value) {
  BytesPut32(At, (uint32_t)Value);
  BytesPut32(At + 4, (uint32_t)(Value >> 32));
}
inline uint16_t BytesGet16(const uint8_t *At) { return (uint16_t)(At[0] | (At[1] << 8)); }
inline uint32_t BytesGet32(const uint8_t *At) {
  return (uint32_t)BytesGet16(At) | ((uint32_t)BytesGet16(At + 2) << 16);
}
inline uint64_t BytesGet64(const uint8_t *At) {
  return (uint64_t)BytesGet32(At) | ((uint64_t)BytesGet32(At + 4) << 32);
}

// Data must not point into To, since the resize may move the buffer. Size 0 returns early, so Data
// may then be null.
inline void BytesAppend(Bytes &To, const void *Data, size_t Size) {
  if (Size == 0) return;
  size_t At = To.size();
  To.resize(At + Size);
  std::memcpy(To.data() + At, Data, Size);
}
// Copies the object's memory as it lies, padding included, so Record must be trivially copyable
// and laid out as the format wants.
template <typename Record>
void BytesAppendRecord(Bytes &To, const Record &Value) {
  BytesAppend(To, &Value, sizeof Value);
}
inline void BytesPadTo(Bytes &To, size_t Alignment, uint8_t Fill) {
  while (To.size() % Alignment != 0) To.push_back(Fill);
}

// Dividing instead of masking admits alignments that are not powers of two: 13 to 6 gives 18 / 6 *
// 6 = 18. Alignment must not be 0.
constexpr uint64_t BytesAlignUp(uint64_t Value, uint64_t Alignment) {
  return (Value + Alignment - 1) / Alignment * Alignment;
}

}  // namespace peihost
