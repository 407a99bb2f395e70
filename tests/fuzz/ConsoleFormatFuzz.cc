// Random formats for the console's print, with exactly the argument slots the
// format's conversions take: the print must read no slot beyond them, nothing
// past the format's NUL or a string's, and write nothing past its digit area.
// What it returns must be what it printed: the bytes added to the output ring,
// and with a terminal the bytes on the line.
//
// Numbers and pointers cannot share slots, so in number mode only the slots of
// an s conversion hold pointers (to a string in the arena); in pointer mode every
// slot points into the arena, which ends in zeros, or is null.
#include <cstring>
#include <memory>

#include "console/output/ConsoleOutput.h"
#include "tests/fuzz/ConsoleFuzz.h"
#include "tests/unit/console/ConsoleTestBed.h"

namespace {

constexpr uint32_t ARENA_TEXT = 256;
constexpr uint32_t ARENA_SIZE = ARENA_TEXT + 4;

bool IsDigit(CHAR8 Character) { return Character >= '0' && Character <= '9'; }

// For each slot the format takes, whether it is the string pointer of an s
// conversion. The console's grammar: '%', digits, an optional "ll", a letter.
size_t SlotKinds(const CHAR8 *Format, bool *Strings, size_t Limit) {
  size_t Count = 0;
  while (*Format != '\0') {
    if (*Format++ != '%') {
      continue;
    }
    while (IsDigit(*Format)) {
      Format++;
    }
    const bool Wide = Format[0] == 'l' && Format[1] == 'l';
    Format += Wide ? 2 : 0;
    const CHAR8 Letter = *Format;
    if (Letter == '\0') {
      break;
    }
    Format++;
    if (std::strchr("csux", Letter) == nullptr) {
      continue;
    }
    for (int Slot = 0; Slot < (Wide ? 2 : 1); Slot++) {
      if (Count < Limit) {
        Strings[Count] = Letter == 's' && Slot == 0;
      }
      Count++;
    }
  }
  return Count;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *Data, size_t Size) {
  if (Size < fuzz::CONSOLE_FORMAT_HEADER_SIZE) {
    return 0;
  }
  const uint8_t Mode = Data[0];
  size_t FormatLength = Data[1];
  Data += fuzz::CONSOLE_FORMAT_HEADER_SIZE;
  Size -= fuzz::CONSOLE_FORMAT_HEADER_SIZE;
  if (FormatLength > Size) {
    FormatLength = Size;
  }
  std::unique_ptr<CHAR8[]> Format(new CHAR8[FormatLength + 1]);
  std::memcpy(Format.get(), Data, FormatLength);
  Format[FormatLength] = '\0';
  const uint8_t *Material = Data + FormatLength;
  const size_t MaterialSize = Size - FormatLength;

  std::unique_ptr<uint8_t[]> Arena(new uint8_t[ARENA_SIZE]());
  std::memcpy(Arena.get(), Material, MaterialSize < ARENA_TEXT ? MaterialSize : ARENA_TEXT);

  // A format of 255 characters takes at most 255 conversions of two slots.
  bool Strings[2 * 256] = {};
  const size_t SlotCount = SlotKinds(Format.get(), Strings, sizeof(Strings));
  std::unique_ptr<UINT32[]> Slots(new UINT32[SlotCount]);
  const bool Pointers = (Mode & fuzz::CONSOLE_FORMAT_POINTERS) != 0;
  for (size_t Index = 0; Index < SlotCount; Index++) {
    uint32_t Raw = 0;
    for (size_t Byte = 0; Byte < 4 && MaterialSize > 0; Byte++) {
      Raw |= static_cast<uint32_t>(Material[(Index * 4 + Byte) % MaterialSize]) << (8 * Byte);
    }
    if (Pointers || Strings[Index]) {
      Raw = (Raw & 0xFF) == 0xFF
                ? 0
                : static_cast<UINT32>(reinterpret_cast<uintptr_t>(Arena.get() + (Raw & 0xFF)));
    }
    Slots[Index] = Raw;
  }

  console_test::ConsoleBed Bed;
  Bed.Context().TerminalPresent = (Mode & fuzz::CONSOLE_FORMAT_TERMINAL) != 0 ? 1 : 0;
  UINT32 Printed = 0;
  auto Result = Bed.Call([&] { Printed = ConsolePrintV(Format.get(), Slots.get()); });
  const uint32_t Recorded = Bed.Context().OutputLogIndex;
  const bool Sound = Result.Resumed() && Recorded == Printed % CONSOLE_OUTPUT_LOG_SIZE &&
                     Result.Line.size() == (Bed.Context().TerminalPresent == 1 ? Printed : 0);
  if (!Sound) {
    __builtin_trap();
  }
  return 0;
}
