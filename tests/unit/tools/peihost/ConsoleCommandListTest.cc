// The console's commands as the host explains them (term's Ctrl-] h and the
// README's table) are the firmware's 40, and the README's table is the list.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <set>
#include <sstream>

#include "console/commands/ConsoleCommands.h"
#include "tools/peihost/session/ConsoleCommandList.h"

namespace peihost {
namespace {

TEST(ConsoleCommandList, HoldsTheFirmwaresCommandsEachOnce) {
  std::set<std::string> Firmware, Listed;
  for (UINT32 At = 0; At < CONSOLE_COMMAND_COUNT; At++)
    Firmware.insert(reinterpret_cast<const char *>(ConsoleCommandTable[At].Name));
  for (const ConsoleCommandHelp &Command : CONSOLE_COMMAND_HELP) {
    EXPECT_TRUE(Listed.insert(Command.Name).second) << Command.Name << " twice";
    // Every form is the command's: the console matches a line by its name.
    std::string Forms = Command.Forms;
    EXPECT_EQ(Forms.rfind(Command.Name, 0), 0u) << Forms;
    EXPECT_NE(std::strlen(Command.Does), 0u) << Command.Name;
  }
  EXPECT_EQ(Listed, Firmware);
  EXPECT_EQ(CONSOLE_COMMAND_HELP_COUNT, CONSOLE_COMMAND_COUNT);
}

// The README's table of commands, from its header line to the first line that is
// no row.
std::string ReadmeTable() {
  std::ifstream In(std::string(PEI_SOURCE_DIR) + "/README.md");
  const std::string Header = "| Command | What it does |";
  std::string Table, Line;
  bool In_Table = false;
  while (std::getline(In, Line)) {
    if (Line == Header) In_Table = true;
    if (!In_Table) continue;
    if (Line.empty() || Line[0] != '|') break;
    Table += Line + "\n";
  }
  return Table;
}

TEST(ConsoleCommandList, IsTheReadmesTable) {
  EXPECT_EQ(ReadmeTable(), ConsoleCommandReadmeTable())
      << "README.md's table of the console's commands, as it should read:\n"
      << ConsoleCommandReadmeTable();
}

}  // namespace
}  // namespace peihost
