// The console's text as peihost gdb passes it on: the firmware's lines, without
// the prompt the console shows at every stop, however the reads cut them.
#include <gtest/gtest.h>

#include "tools/gdb/GdbConsoleText.h"

namespace peihost {
namespace {

TEST(GdbConsoleText, TheFirmwaresLinesGoOnWithoutThePrompts) {
  const std::string Text =
      "\nException 3 occurred\n\r> \r> \r> !0x1001ffff\n\r> demo-producer: PPI built\r\n\r> ";
  const std::vector<std::string> Expected = {"", "Exception 3 occurred", "!0x1001ffff",
                                             "demo-producer: PPI built"};
  // Whole, and cut at every place: a prompt split between two reads included.
  for (size_t Cut = 0; Cut <= Text.size(); Cut++) {
    std::vector<std::string> Lines;
    GdbConsoleText Console([&](const std::string &Line) { Lines.push_back(Line); });
    Console.Feed(Text.substr(0, Cut));
    Console.Feed(Text.substr(Cut));
    Console.Flush();
    EXPECT_EQ(Lines, Expected) << "cut at " << Cut;
  }
}

}  // namespace
}  // namespace peihost
