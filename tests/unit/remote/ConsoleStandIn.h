// What the console stand-in saw.
#pragma once

#include <string>

namespace remote_test {

std::string &ConsolePrinted();  // everything printed through the console output
unsigned &ConsoleEntries();     // times the agent entered the console

}  // namespace remote_test
