// The console output for tests of code that prints through ConsolePrint: the
// text collects in ConsoleText. A stand-in for the console's own output, whose
// %x, %u and %s behave as printf's do for the formats used here.
#pragma once

#include <string>

namespace fake {

extern std::string ConsoleText;

}  // namespace fake
