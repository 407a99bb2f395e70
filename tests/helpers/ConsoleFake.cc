#include "tests/helpers/ConsoleFake.h"

#include <cstdarg>
#include <cstdio>
#include <vector>

#include "EfiTypes.h"

namespace test_support {

std::string &ConsolePrinted() {
  static std::string Printed;
  return Printed;
}

namespace {

UINT32 Keep(const std::string &Text) {
  ConsolePrinted() += Text;
  return static_cast<UINT32>(Text.size());
}

std::string FormatV(const char *Format, va_list Arguments) {
  va_list Again;
  va_copy(Again, Arguments);
  const int Length = std::vsnprintf(nullptr, 0, Format, Arguments);
  std::vector<char> Text(Length > 0 ? Length + 1 : 1);
  std::vsnprintf(Text.data(), Text.size(), Format, Again);
  va_end(Again);
  return Text.data();
}

std::string Printf(const char *Format, ...) {
  va_list Arguments;
  va_start(Arguments, Format);
  std::string Text = FormatV(Format, Arguments);
  va_end(Arguments);
  return Text;
}

// The console's own format language over 4-byte argument slots: '%', a width
// (a leading 0 pads with zeros), "ll" for a 64-bit argument in two slots (low
// half first), then c, s, u, x or %; any other letter prints nothing and takes no
// argument.
std::string FormatSlots(const char *Format, const UINT32 *Slot) {
  std::string Text;
  for (const char *At = Format; *At != '\0'; At++) {
    if (*At != '%') {
      Text.push_back(*At);
      continue;
    }
    At++;
    const bool Zeros = *At == '0';
    int Width = 0;
    for (; *At >= '0' && *At <= '9'; At++) {
      Width = Width * 10 + (*At - '0');
    }
    const bool Wide = At[0] == 'l' && At[1] == 'l';
    if (Wide) {
      At += 2;
    }
    auto Number = [&]() -> unsigned long long {
      unsigned long long Value = *Slot++;
      if (Wide) {
        Value |= static_cast<unsigned long long>(*Slot++) << 32;
      }
      return Value;
    };
    switch (*At) {
      case '%':
        Text.push_back('%');
        break;
      case 'c':
        Text += Printf("%*c", Width, static_cast<char>(*Slot++));
        break;
      case 's':
        Text +=
            Printf("%*s", Width, reinterpret_cast<const char *>(static_cast<uintptr_t>(*Slot++)));
        break;
      case 'u':
        Text += Printf(Zeros ? "%0*llu" : "%*llu", Width, Number());
        break;
      case 'x':
        Text += Printf(Zeros ? "%0*llx" : "%*llx", Width, Number());
        break;
      case '\0':
        return Text;
      default:
        break;
    }
  }
  return Text;
}

}  // namespace

}  // namespace test_support

extern "C" {

UINT32 ConsolePutString(const CHAR8 *Text) {
  return Text != nullptr ? test_support::Keep(Text) : 0;
}

// The console's format language is a subset of the C library's for what is
// printed through it (c, s, u, x with widths, ll).
UINT32 ConsolePrint(const CHAR8 *Format, ...) {
  if (Format == nullptr) {
    return 0;
  }
  va_list Arguments;
  va_start(Arguments, Format);
  const std::string Text = test_support::FormatV(Format, Arguments);
  va_end(Arguments);
  return test_support::Keep(Text);
}

UINT32 ConsolePrintV(const CHAR8 *Format, const UINT32 *Arguments) {
  return Format != nullptr ? test_support::Keep(test_support::FormatSlots(Format, Arguments)) : 0;
}

}  // extern "C"
