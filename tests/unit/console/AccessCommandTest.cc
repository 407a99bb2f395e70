// The dispatcher and the access, dump and image commands, typed as lines, with
// the text that comes back and what they did to the machine.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "RomVersionBannerText.h"
#include "console/commands/ConsoleCommands.h"
#include "tests/unit/console/ConsoleTestBed.h"

namespace {

using console_test::ConsoleBed;
using console_test::Visible;

// Commands read numbers as hexadecimal unless they start with 0n, so the 1000 typed in the lines
// below is this address, and 0n4096 is the same one.
constexpr uint32_t RAM_BASE = 0x1000;
constexpr uint32_t RAM_SIZE = 0x1000;

size_t LineFeeds(const std::string &Text) { return std::count(Text.begin(), Text.end(), '\n'); }

// Characters may hold at most 16: the subtraction is unsigned, so a longer string would wrap it to
// a huge padding length.
std::string Column(const std::string &Characters) {
  return "|" + Characters + std::string(16 - Characters.size(), ' ') + "|";
}

TEST(DispatchTest, TheFirstCommandWhoseNameBeginsTheLine) {
  struct Case {
    const char *Line;
    // 1 once a name matched and its arguments parsed, even if the handler then refuses; 0 if no
    // name matched or the parser rejected the rest.
    uint8_t Result;
    std::string Printed;
  } Cases[] = {
      {"rominfo", 1, PEI_ROM_VERSION_BANNER_TEXT},
      {"rominfox", 1, PEI_ROM_VERSION_BANNER_TEXT},  // whatever follows the name
      {"serialnumber", 1, "MLB SN: XXXXXXXXXXXXXXXXX\n"},
      {"smckeyinfo", 0, ""},  // matched; its parser wants a key
      {"ROMINFO", 0, ""},     // names are case-sensitive
      {" rominfo", 0, ""},
      {"", 0, ""},
      {"help", 0, ""},
      {"rominfo(1)", 1, ""},  // parsed, and refused by the handler without a word
  };
  for (const Case &C : Cases) {
    ConsoleBed Bed;
    // Neither of the two expected results, so a dispatch that never stored one would fail the
    // comparison.
    uint8_t Result = 0xEE;
    std::memset(&Bed.Line(), 0, sizeof(CONSOLE_LINE));
    std::strcpy(Bed.Line().CommandLine, C.Line);
    auto Session = Bed.Call([&] { Result = ConsoleDispatch(&Bed.Context()); });
    EXPECT_EQ(Result, C.Result) << C.Line;
    EXPECT_EQ(Session.Line, C.Printed) << C.Line;
  }
}

TEST(DispatchTest, BreakRunsBrAndBootlogxRunsBootlog) {
  ConsoleBed Bed;
  EXPECT_EQ(LineFeeds(Bed.Command("break").Line), 4u);
  // The whole ring is replayed, unwritten bytes included, and one line feed follows it: hence the
  // size plus one.
  EXPECT_EQ(Bed.Command("bootlogx").Line.size(), CONSOLE_OUTPUT_LOG_SIZE + 1);
  // The table keeps smckeyinfo before smckey.
  EXPECT_STREQ(ConsoleCommandTable[35].Name, "smckeyinfo");
  // The first name that begins the line wins, so smckey placed earlier would also catch every
  // smckeyinfo line.
  EXPECT_STREQ(ConsoleCommandTable[36].Name, "smckey");
  // The entry after the last command has a null name, so the table holds one element more than the
  // count.
  EXPECT_EQ(ConsoleCommandTable[CONSOLE_COMMAND_COUNT].Name, nullptr);
}

class AccessTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Ram = Bed.Ram(RAM_BASE, RAM_SIZE);
    for (uint32_t Index = 0; Index < RAM_SIZE; Index += 4) {
      // Each dword holds its index plus one: 1 at 0x1000, 5 at 0x1010. A dump therefore shows from
      // its values which addresses were read.
      uint32_t Value = Index / 4 + 1;
      std::memcpy(Ram + Index, &Value, 4);
    }
  }
  ConsoleBed Bed;
  uint8_t *Ram = nullptr;
};

// A line covers 16 bytes whatever the width: four dwords, two qwords or eight words. The word case
// starts at 1002, the upper half of the first dword, so it begins with 0000, and its ninth word
// moves to a second line. A space after the count makes the count fall back to 1.
TEST_F(AccessTest, ReadsDumpInTheirWidth) {
  struct Case {
    const char *Line;
    std::string Printed;
  } Cases[] = {
      {"dword(1000) 6",
       "0x00001000: 00000001 00000002 00000003 00000004 \n0x00001010: 00000005 00000006 \n"},
      {"dword(0n4096) 0n2", "0x00001000: 00000001 00000002 \n"},
      {"dword(1000) 6 ", "0x00001000: 00000001 \n"},
      {"qword(1000) 3",
       "0x00001000: 0000000200000001 0000000400000003 \n0x00001010: 0000000600000005 \n"},
      {"word(1002) 9", "0x00001002: 0000 0002 0000 0003 0000 0004 0000 0005 \n0x00001012: 0000 \n"},
      {"byte(1000) 2", "0x00001000: 01 00 \n"},
      {"dword(1000) 0", "\n"},
      {"dword(1000, 2, 3)", "0x00001000: 00000001 \n"},
      {"dword(1000, 2)", ""},  // two arguments: no form takes them
      {"dword", ""},
      {"msr(1B) 2", "0x0000001b: 00000000fee00900 0000000000000000 \n"},
  };
  for (const Case &C : Cases) {
    EXPECT_EQ(Visible(Bed.Command(C.Line).Line), Visible(C.Printed)) << C.Line;
  }
}

TEST_F(AccessTest, AWriteWithACountFillsConsecutiveElements) {
  // The count is hexadecimal too: 10 fills 16 bytes, and the byte after them still holds the low
  // byte of the fifth dword, 5.
  EXPECT_EQ(Bed.Command("byte(1000) = 5A 10").Line, "\n");
  for (uint32_t Index = 0; Index < 16; Index++) {
    EXPECT_EQ(Ram[Index], 0x5A) << Index;
  }
  EXPECT_EQ(Ram[16], 0x05);
  EXPECT_EQ(Bed.Command("word(1020) = 12345").Line, "\n");  // cut to the width
  // 0x12345 cut to 16 bits is 0x2345, stored low byte first.
  EXPECT_EQ(Ram[0x20], 0x45);
  EXPECT_EQ(Ram[0x21], 0x23);
  EXPECT_EQ(Ram[0x24], 0x0A);  // the next element keeps its value
  EXPECT_EQ(Bed.Command("qword(1040) = 1122334455667788").Line, "\n");
  EXPECT_EQ(Ram[0x40], 0x88);
  EXPECT_EQ(Ram[0x47], 0x11);
  Bed.Command("msr(277) = 0n6");
  EXPECT_EQ(Bed.Machine.Msrs[0x277], 6u);
}

TEST_F(AccessTest, PortsAndPciConfigurationSpace) {
  Bed.Machine.Port80ReadsBack = true;  // a chipset whose POST latch reads back (q35's does not)
  Bed.Command("port(80) = 5A");
  Bed.Command("dport(80) = 12345678");
  // Each command makes one port access whatever its width, so the dword write counts once, not as
  // four bytes.
  EXPECT_EQ(Bed.Machine.PortWrites(0x80).size(), 2u);
  EXPECT_EQ(Bed.Command("port(80)").Line, "0x00000080: 78 \n");
  EXPECT_EQ(Bed.Command("wport(80)").Line, "0x00000080: 5678 \n");

  // The LPC bridge: 16 lines of 16 bytes, the address column in the
  // configuration-address form.
  const std::string Pci = Bed.Command("pci(0, 1f, 0)").Line;
  // Bit 31 is set and device 0x1F shifted left by 11 gives 0xF800, hence 0x8000f800. The bytes 86
  // 80 18 29 are the same little-endian dword that dpci prints below as 29188086.
  EXPECT_EQ(Pci.substr(0, 24), "0x8000f800: 86 80 18 29 ");
  EXPECT_EQ(LineFeeds(Pci), 16u);
  EXPECT_NE(Pci.find("\n0x8000f8f0: "), std::string::npos);
  EXPECT_EQ(Bed.Command("dpci(0, 1f, 0, 0)").Line, "0x8000f800: 29188086 \n");
  EXPECT_EQ(Bed.Command("dpci(0, 1f, 0, 2)").Line, "0x8000f802: Address must be dword aligned\n\n");
  EXPECT_EQ(Bed.Command("pci(0, 1f, 0, 0) 4").Line, "0x8000f800: 86 \n");  // count ignored
  EXPECT_EQ(Bed.Command("pci(0, 1f)").Line, "");
  const std::string Dwords = Bed.Command("dpci(0, 1f, 0)").Line;
  EXPECT_EQ(LineFeeds(Dwords), 16u);  // 64 dwords, 4 a line

  Bed.Command("pci(0, 1f, 0, 41) = 18");
  EXPECT_EQ(Bed.Machine.PciFunction(0, 0x1F, 0)[0x41], 0x18);
}

TEST_F(AccessTest, RtcShowsTheWholeCmosWithoutAList) {
  Bed.Machine.Cmos[0x40] = 0xAB;
  // Without an address in parentheses the count has no effect: both lines print all 16 rows.
  for (const char *Line : {"rtc", "rtc 5"}) {
    const std::string Text = Bed.Command(Line).Line;
    EXPECT_EQ(LineFeeds(Text), 16u) << Line;
    EXPECT_NE(Text.find("\n0x00000040: ab "), std::string::npos) << Line;
  }
  EXPECT_EQ(Bed.Command("rtc(40) 2").Line, "0x00000040: ab 00 \n");
  Bed.Command("rtc(41) = 7");
  EXPECT_EQ(Bed.Machine.Cmos[0x41], 7);
}

TEST_F(AccessTest, ALockedConsoleReadsMemoryMsrsAndCmosOnly) {
  ConsoleBed Locked(false);
  uint8_t *Memory = Locked.Ram(RAM_BASE, RAM_SIZE);
  // Locked has its own machine and RAM, so the pattern that SetUp wrote through Bed is not there
  // and the byte is set here.
  Memory[0] = 0x11;
  // Counted beforehand so that only writes made by the refused commands could change the number.
  const size_t PortsBefore = Locked.Machine.PortWrites(0x80).size();
  // A refused command prints nothing at all, whereas an accepted write answers with a line feed.
  EXPECT_EQ(Locked.Command("dword(1000) = 1").Line, "");
  EXPECT_EQ(Memory[0], 0x11);
  EXPECT_EQ(Locked.Command("port(80)").Line, "");
  EXPECT_EQ(Locked.Command("port(80) = 1").Line, "");
  EXPECT_EQ(Locked.Command("pci(0, 1f, 0, 0)").Line, "");
  EXPECT_EQ(Locked.Machine.PortWrites(0x80).size(), PortsBefore);
  EXPECT_EQ(Locked.Command("msr(1B)").Line, "0x0000001b: 00000000fee00900 \n");
  EXPECT_EQ(Locked.Command("byte(1000)").Line, "0x00001000: 11 \n");
  EXPECT_EQ(LineFeeds(Locked.Command("rtc").Line), 16u);
}

TEST_F(AccessTest, HexdumpLinesAndTheirCharacterColumn) {
  // The literal is split after \x01 because a, b, c and d are hex digits and would otherwise be
  // read as part of that escape. Its pieces make 13 + 3 + 4 = 20 bytes, which is the 14 typed
  // below.
  std::memcpy(Ram,
              "Hello, world!\x7F\n\x01"
              "abcd",
              20);
  const std::string Line1 = "0x00001000: 48 65 6c 6c 6f 2c 20 77 6f 72 6c 64 21 7f 0a 01 ";
  const std::string Line2 = "0x00001010: 61 62 63 64 ";
  // Every byte takes three columns, so the 12 missing from this line leave 36 spaces and keep the
  // character column aligned; a line with a single byte needs 45.
  EXPECT_EQ(Bed.Command("hexdump(1000) 14").Line, Line1 + Column("Hello, world!...") + "\n" +
                                                      Line2 + std::string(36, ' ') +
                                                      Column("abcd") + "\n");
  // Exactly 16 bytes fill one line, with no empty second line after it.
  EXPECT_EQ(Bed.Command("hexdump(1000) 10").Line, Line1 + Column("Hello, world!...") + "\n");
  EXPECT_EQ(Bed.Command("hexdump(1000) 0").Line, "\n");
  // An assignment is accepted and ignored; the count stays 1.
  EXPECT_EQ(Bed.Command("hexdump(1000) = 5").Line,
            "0x00001000: 48 " + std::string(45, ' ') + Column("H") + "\n");
  EXPECT_EQ(Bed.Command("hexdump").Line, "");

  // Hexdump only reads memory, so it works on a locked console as well.
  ConsoleBed Locked(false);
  Locked.Ram(RAM_BASE, RAM_SIZE)[0] = 'Z';
  EXPECT_EQ(Locked.Command("hexdump(1000)").Line,
            "0x00001000: 5a " + std::string(45, ' ') + Column("Z") + "\n");
}

}  // namespace
