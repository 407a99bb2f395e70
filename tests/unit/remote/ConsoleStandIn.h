// What the console stand-in saw.
#pragma once

namespace remote_test {

unsigned &ConsoleEntries();  // times the agent entered the console

}  // namespace remote_test
