/*
 * Formats each ConsolePrint call and appends it to ConsoleText; at most 511 characters of a call
 * are kept, though the returned length counts them all.
 */
#include "tests/unit/diagnostics/FakeConsole.h"

#include <cstdarg>
#include <cstdio>

#include "EfiTypes.h"

namespace fake {

std::string ConsoleText;

}  // namespace fake

extern "C" UINT32 ConsolePrint(const CHAR8 *Format, ...) {
  char Text[512];
  va_list Arguments;
  va_start(Arguments, Format);
  const int Length = std::vsnprintf(Text, sizeof(Text), Format, Arguments);
  va_end(Arguments);
  fake::ConsoleText += Text;
  return static_cast<UINT32>(Length);
}
