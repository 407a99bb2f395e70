// The formatting engine's main loop: ordinary characters, the CR before each LF
// of the format, and the conversions. Index is the next write position; the last
// byte of the buffer is kept for the NUL, so every store checks Index < Last.
#include "support/Format.h"

#include "EfiTime.h"

namespace {

constexpr CHAR8 NULL_STRING[] = "<null string>";
// The same text as 16-bit units, read as a 16-bit string would be.
constexpr char16_t NULL_STRING16[] = u"<null string>";
constexpr CHAR8 TIME_FORMAT[] = "%02d/%02d/%04d  %02d:%02d";

// Walks the 4-byte argument slots, at most Count of them: past the last one
// every slot reads 0. The slots are read bytewise-safe: a debug record's
// argument area need not be aligned.
class ArgumentSlots {
 public:
  ArgumentSlots(const VOID *Slots, UINT32 Count)
      : Next_(static_cast<const UINT8 *>(Slots)), Left_(Count) {}
  UINT32 Take32() {
    if (Left_ == 0) {
      return 0;
    }
    UINT32 Value;
    __builtin_memcpy(&Value, Next_, sizeof(Value));
    Next_ += sizeof(Value);
    Left_--;
    return Value;
  }
  UINT64 Take64() {
    const UINT32 Low = Take32();
    return (static_cast<UINT64>(Take32()) << 32) | Low;
  }
  template <typename T>
  const T *TakePointer() {
    return reinterpret_cast<const T *>(static_cast<UINTN>(Take32()));
  }

 private:
  const UINT8 *Next_;
  UINT32 Left_;
};

class Output {
 public:
  Output(CHAR8 *Buffer, UINT32 Size) : Buffer_(Buffer), Size_(Size), Last_(Size - 1) {}
  bool Full() const { return Index_ >= Last_; }
  UINT32 Index() const { return Index_; }
  VOID Put(CHAR8 Character) {
    if (!Full()) {
      Buffer_[Index_++] = Character;
    }
  }
  // A LF gets its CR only when both fit before the NUL.
  VOID PutLineFeed() {
    if (Index_ + 1 < Last_) {
      Buffer_[Index_++] = '\r';
    }
    Put('\n');
  }
  // Copies up to the NUL or until full; returns the characters copied.
  template <typename T>
  UINT32 PutText(const T *Text) {
    UINT32 Copied = 0;
    while (Text[Copied] != 0 && !Full()) {
      Put(static_cast<CHAR8>(Text[Copied]));
      Copied++;
    }
    return Copied;
  }
  VOID PadTo(UINT32 Copied, UINT32 Width) {
    while (Copied < Width && !Full()) {
      Put(' ');
      Copied++;
    }
  }
  // A nested conversion gets the rest of the buffer, NUL included, and reports
  // the characters it stored; its NUL is overwritten by what follows.
  CHAR8 *Rest() const { return Buffer_ + Index_; }
  UINT32 RestSize() const { return Size_ - Index_; }
  VOID Advance(UINT32 Stored) { Index_ += Stored; }
  UINT32 Finish() {
    Buffer_[Index_] = '\0';
    return Index_ + 1;
  }

 private:
  CHAR8 *Buffer_;
  UINT32 Size_;
  UINT32 Last_;
  UINT32 Index_ = 0;
};

// A width in the format; one too large for 32 bits stays at the largest value.
UINT32 ReadWidth(const CHAR8 **Format) {
  UINT32 Width = 0;
  while (**Format >= '0' && **Format <= '9') {
    const UINT32 Digit = static_cast<UINT32>(**Format - '0');
    Width = Width > (0xFFFFFFFFu - Digit) / 10 ? 0xFFFFFFFFu : Width * 10 + Digit;
    (*Format)++;
  }
  return Width;
}

VOID PutString8(Output &Out, const CHAR8 *Text, UINT32 Width) {
  Out.PadTo(Out.PutText(Text != nullptr ? Text : NULL_STRING), Width);
}

VOID PutString16(Output &Out, const CHAR16 *Text, UINT32 Width) {
  Out.PadTo(Text != nullptr ? Out.PutText(Text) : Out.PutText(NULL_STRING16), Width);
}

VOID PutTime(Output &Out, const EFI_TIME *Time) {
  const UINT32 Stored = FormatString(Out.Rest(), Out.RestSize(), TIME_FORMAT, Time->Month,
                                     Time->Day, Time->Year, Time->Hour, Time->Minute);
  Out.Advance(Stored - 1);
}

// Flags, width and 'l' in any order, up to the conversion character, which is
// returned with Format past it. The format's NUL is no conversion character: a
// lone '%' at the end returns '\0' with Format left on the NUL.
CHAR8 ParseConversion(const CHAR8 **Format, ArgumentSlots &Args, UINT32 *Flags, UINT32 *Width) {
  for (;;) {
    const CHAR8 Character = **Format;
    switch (Character) {
      case '\0':
        return Character;
      case '-':
        *Flags |= FORMAT_LEFT;
        break;
      case '+':
        *Flags |= FORMAT_PLUS;
        break;
      case ' ':
        *Flags |= FORMAT_SPACE;
        break;
      case ',':
        *Flags |= FORMAT_COMMA;
        break;
      case 'l':
      case 'L':
        *Flags |= FORMAT_LONG;
        break;
      case '*':
        *Width = Args.Take32();
        break;
      case '0':
        // The zero is also the first digit of the width: %08x is zero fill, width 8.
        *Flags |= FORMAT_ZERO;
        *Width = ReadWidth(Format);
        continue;
      case '1':
      case '2':
      case '3':
      case '4':
      case '5':
      case '6':
      case '7':
      case '8':
      case '9':
        *Width = ReadWidth(Format);
        continue;
      default:
        (*Format)++;
        return Character;
    }
    (*Format)++;
  }
}

// One conversion, Format just past its '%'. Returns false when the format ended
// inside it.
bool Convert(Output &Out, const CHAR8 **Format, ArgumentSlots &Args) {
  UINT32 Flags = 0;
  UINT32 Width = 0;
  const CHAR8 Character = ParseConversion(Format, Args, &Flags, &Width);
  if (Character == '\0') {
    return false;
  }
  CHAR8 Number[FORMAT_NUMBER_AREA_SIZE];
  switch (Character) {
    case 'a':
      PutString8(Out, Args.TakePointer<CHAR8>(), Width);
      return true;
    case 's':
    case 'S':
      PutString16(Out, Args.TakePointer<CHAR16>(), Width);
      return true;
    case 'c':
      Out.Put(static_cast<CHAR8>(Args.Take32()));
      return true;
    case 'X':
      Flags |= FORMAT_ZERO;
      Width = FORMAT_UPPER_X_WIDTH;
      [[fallthrough]];
    case 'x':
      FormatHexValue(Number, (Flags & FORMAT_LONG) != 0 ? Args.Take64() : Args.Take32(), Flags,
                     Width);
      break;
    case 'd': {
      const UINT64 Value =
          (Flags & FORMAT_LONG) != 0
              ? Args.Take64()
              : static_cast<UINT64>(static_cast<INT64>(static_cast<INT32>(Args.Take32())));
      FormatDecimalValue(Number, Value, Flags | FORMAT_SIGNED, Width);
      break;
    }
    case 'u':
      FormatDecimalValue(Number, (Flags & FORMAT_LONG) != 0 ? Args.Take64() : Args.Take32(), Flags,
                         Width);
      break;
    case 'g':
      if (const EFI_GUID *Guid = Args.TakePointer<EFI_GUID>(); Guid != nullptr) {
        Out.Advance(FormatGuid(Guid, Out.Rest(), Out.RestSize()));
      }
      return true;
    case 't':
      // Like a GUID, a missing record prints nothing.
      if (const EFI_TIME *Time = Args.TakePointer<EFI_TIME>(); Time != nullptr) {
        PutTime(Out, Time);
      }
      return true;
    case 'r':
      Out.Advance(FormatStatus(Args.Take32(), Out.Rest(), Out.RestSize()));
      return true;
    default:
      // '%%', an unknown conversion, and a '.' that this dialect has no use for.
      Out.Put(Character);
      return true;
  }
  Out.PutText(Number);
  return true;
}

}  // namespace

extern "C" UINT32 FormatStringBoundedV(CHAR8 *Buffer, UINT32 BufferSize, const CHAR8 *Format,
                                       const VOID *Arguments, UINT32 SlotCount) {
  if (BufferSize == 0) {
    return 0;
  }
  Output Out(Buffer, BufferSize);
  ArgumentSlots Args(Arguments, SlotCount);
  while (Format != nullptr && *Format != '\0' && !Out.Full()) {
    const CHAR8 Character = *Format++;
    if (Character == '\n') {
      Out.PutLineFeed();
    } else if (Character != '%') {
      Out.Put(Character);
    } else if (!Convert(Out, &Format, Args)) {
      break;
    }
  }
  return Out.Finish();
}

// A variable argument list has no end the engine could know: the caller's format
// says how many slots there are.
extern "C" UINT32 FormatStringV(CHAR8 *Buffer, UINT32 BufferSize, const CHAR8 *Format,
                                const VOID *Arguments) {
  return FormatStringBoundedV(Buffer, BufferSize, Format, Arguments, FORMAT_SLOTS_UNBOUNDED);
}

// On this target a variable argument list is a pointer to the caller's 4-byte
// stack slots, which is what FormatStringV walks.
static_assert(__is_same(__builtin_va_list, char *));

extern "C" UINT32 FormatString(CHAR8 *Buffer, UINT32 BufferSize, const CHAR8 *Format, ...) {
  __builtin_va_list Arguments;
  __builtin_va_start(Arguments, Format);
  const UINT32 Stored = FormatStringV(Buffer, BufferSize, Format, Arguments);
  __builtin_va_end(Arguments);
  return Stored;
}
