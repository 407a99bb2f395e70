// Random formats and argument slots into small buffers, the empty one included.
// Each buffer, format, slot list and pointed-to object is a heap block of its
// exact size, so the sanitizer reports any write past the buffer and any read
// past the format's NUL, the slots or an argument.
//
// Bounding the argument list: the slots a format asks for follow from its
// conversions alone (one per '*', one per argument conversion, two for an 'l'
// integer). The target counts them as the engine's header describes and gives
// exactly that many: the engine must read no slot beyond them.
//
// Bounded mode: the slots are an area of a count of their own, which may be
// fewer than the format asks for. FormatStringBoundedV must read none past it,
// and its text must be FormatStringV's over the area followed by zero slots.
//
// Numbers and pointers cannot share slots, so a slot list is one or the other:
//   number mode:  slots are raw values; the pointer conversions (a, s, S, g, t)
//                 are taken out of the format;
//   pointer mode: every slot points into an arena of fuzz bytes ending in zeros
//                 (at a 4-byte boundary, or null), which any conversion may read:
//                 an 8-bit or 16-bit string ends in it, a GUID or a time record fits.
#include <cstring>
#include <memory>

#include "support/Format.h"
#include "tests/fuzz/FormatFuzz.h"

namespace {

constexpr uint32_t ARENA_TEXT = 256;
constexpr uint32_t ARENA_SIZE = ARENA_TEXT + 32;  // a 16-byte record from the last offset fits

bool IsPointerConversion(uint8_t Character) {
  return Character == 'a' || Character == 's' || Character == 'S' || Character == 'g' ||
         Character == 't';
}

// The slots a format's conversions take, as callers lay them out.
size_t SlotsNeeded(const CHAR8 *Format) {
  size_t Count = 0;
  while (*Format != '\0') {
    if (*Format++ != '%') {
      continue;
    }
    bool Long = false;
    for (;; Format++) {
      const CHAR8 Character = *Format;
      if (Character == '\0') {
        return Count;
      }
      if (Character == '*') {
        Count++;
      } else if (Character == 'l' || Character == 'L') {
        Long = true;
      } else if (std::strchr("-+ ,0123456789", Character) == nullptr) {
        break;
      }
    }
    const CHAR8 Conversion = *Format++;
    if (std::strchr("xXdu", Conversion) != nullptr) {
      Count += Long ? 2 : 1;
    } else if (std::strchr("asSgtcr", Conversion) != nullptr) {
      Count++;
    }
  }
  return Count;
}

// The number converters on their own, into an area of exactly their size.
void FuzzNumbers(const uint8_t *Bytes, size_t Size) {
  if (Size < 16) {
    return;
  }
  uint64_t Value;
  uint32_t Flags;
  uint32_t Width;
  std::memcpy(&Value, Bytes, 8);
  std::memcpy(&Flags, Bytes + 8, 4);
  std::memcpy(&Width, Bytes + 12, 4);
  std::unique_ptr<CHAR8[]> Area(new CHAR8[FORMAT_NUMBER_AREA_SIZE]);
  FormatHexValue(Area.get(), Value, Flags, Width);
  if (std::memchr(Area.get(), 0, FORMAT_NUMBER_AREA_SIZE) == nullptr) {
    __builtin_trap();
  }
  FormatDecimalValue(Area.get(), Value, Flags, Width);
  if (std::memchr(Area.get(), 0, FORMAT_NUMBER_AREA_SIZE) == nullptr) {
    __builtin_trap();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *Data, size_t Size) {
  if (Size < fuzz::FORMAT_HEADER_SIZE) {
    return 0;
  }
  const uint8_t Mode = Data[0];
  const uint32_t BufferSize = Data[1];
  size_t FormatLength = Data[2];
  Data += fuzz::FORMAT_HEADER_SIZE;
  Size -= fuzz::FORMAT_HEADER_SIZE;
  if (FormatLength > Size) {
    FormatLength = Size;
  }
  const bool Pointers = (Mode & fuzz::FORMAT_MODE_POINTERS) != 0;

  std::unique_ptr<CHAR8[]> Format(new CHAR8[FormatLength + 1]);
  for (size_t Index = 0; Index < FormatLength; Index++) {
    const uint8_t Character = Data[Index];
    Format[Index] =
        static_cast<CHAR8>(!Pointers && IsPointerConversion(Character) ? 'u' : Character);
  }
  Format[FormatLength] = '\0';
  const uint8_t *Material = Data + FormatLength;
  const size_t MaterialSize = Size - FormatLength;

  std::unique_ptr<uint8_t[]> Arena(new uint8_t[ARENA_SIZE]());
  std::memcpy(Arena.get(), Material, MaterialSize < ARENA_TEXT ? MaterialSize : ARENA_TEXT);

  // Exactly the slots the format asks for, or the bounded area's count, in a
  // block of their own.
  const bool Bounded = (Mode & fuzz::FORMAT_MODE_BOUNDED) != 0;
  const size_t Needed = SlotsNeeded(Format.get());
  const size_t SlotCount = Bounded ? Mode >> fuzz::FORMAT_MODE_COUNT_SHIFT : Needed;
  std::unique_ptr<UINT32[]> Slots(new UINT32[SlotCount]);
  for (size_t Index = 0; Index < SlotCount; Index++) {
    uint32_t Raw = 0;
    for (size_t Byte = 0; Byte < 4 && MaterialSize > 0; Byte++) {
      Raw |= static_cast<uint32_t>(Material[(Index * 4 + Byte) % MaterialSize]) << (8 * Byte);
    }
    if (Pointers) {
      const uint32_t Offset = (Raw & 0xFF) & ~3u;
      Raw = (Raw & 0xFF) == 0xFF
                ? 0
                : static_cast<UINT32>(reinterpret_cast<uintptr_t>(Arena.get() + Offset));
    }
    Slots[Index] = Raw;
  }

  std::unique_ptr<CHAR8[]> Buffer(new CHAR8[BufferSize]);
  const UINT32 Stored = Bounded
                            ? FormatStringBoundedV(Buffer.get(), BufferSize, Format.get(),
                                                   Slots.get(), static_cast<UINT32>(SlotCount))
                            : FormatStringV(Buffer.get(), BufferSize, Format.get(), Slots.get());
  if (BufferSize == 0 ? Stored != 0
                      : Stored == 0 || Stored > BufferSize || Buffer[Stored - 1] != '\0') {
    __builtin_trap();
  }
  if (Bounded && BufferSize > 0) {
    const size_t Padded = Needed > SlotCount ? Needed : SlotCount;
    std::unique_ptr<UINT32[]> Zeroed(new UINT32[Padded == 0 ? 1 : Padded]());
    std::memcpy(Zeroed.get(), Slots.get(), SlotCount * sizeof(UINT32));
    std::unique_ptr<CHAR8[]> Unbounded(new CHAR8[BufferSize]);
    if (FormatStringV(Unbounded.get(), BufferSize, Format.get(), Zeroed.get()) != Stored ||
        std::memcmp(Unbounded.get(), Buffer.get(), Stored) != 0) {
      __builtin_trap();
    }
  }

  FuzzNumbers(Material, MaterialSize);
  return 0;
}
