// The console output played by a test: ConsolePrint, ConsolePrintV and
// ConsolePutString collect their text here, for the test to read back, with no
// ring and no serial line. A test binary links either this (test_console_fake) or
// the real console output, never both: the link fails on the second definition.
#pragma once

#include <string>

namespace test_support {

// Everything printed through the console output since the last clear.
std::string &ConsolePrinted();

}  // namespace test_support
