// The console output: the format language, the bounds of its number field, the
// output ring and its replay.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "console/output/ConsoleOutput.h"
#include "tests/unit/console/ConsoleTestBed.h"

namespace {

using console_test::ConsoleBed;
using console_test::Visible;

std::string RingText(DEBUG_AGENT_CONTEXT &Context, uint32_t From, uint32_t Count) {
  std::string Text;
  for (uint32_t Index = 0; Index < Count; Index++) {
    Text.push_back((char)Context.OutputLog[(From + Index) % CONSOLE_OUTPUT_LOG_SIZE]);
  }
  return Text;
}

TEST(ConsolePrintTest, FormatLanguage) {
  const uint64_t Big = 0x1122334455667788ull;
  struct Case {
    const char *Format;
    std::vector<uint32_t> Slots;
    std::string Printed;
  } Cases[] = {
      {"%08x", {0x1F}, "0000001f"},
      {"%5u", {42}, "   42"},
      {"%02x", {0x1234}, "1234"},  // more digits than the width: printed in full
      {"%016llx", {(uint32_t)Big, (uint32_t)(Big >> 32)}, "1122334455667788"},
      {"%llu", {0xFFFFFFFF, 0xFFFFFFFF}, "18446744073709551615"},
      {"%x", {0xDEADBEEF}, "deadbeef"},
      {"%u", {0}, "0"},
      {"%c%c", {0x41, 0x142}, "AB"},                          // the low byte of the slot
      {"%s|%s", {0, (uint32_t)(uintptr_t) "text"}, "|text"},  // a null string prints nothing
      {"100%%", {}, "100%"},
      {"%d", {5}, ""},  // an unknown letter prints nothing and takes no slot
      {"%q%x", {5}, "5"},
      {"%lx%x", {7}, "x7"},      // one l is not ll: the letter after it is l
      {"%llq%u", {9}, "9"},      // ll and an unknown letter: still no slot taken
      {"a\nb\r", {}, "a\nb\r"},  // no CR before a line feed
      {"%3c|%3s", {0x41, (uint32_t)(uintptr_t) "xy"}, "A|xy"},  // widths only for u, x
      {"%llx %x", {1, 2, 3}, "200000001 3"},
  };
  for (const Case &C : Cases) {
    ConsoleBed Bed;
    uint32_t Count = 0;
    auto Result = Bed.Call([&] { Count = ConsolePrintV(C.Format, C.Slots.data()); });
    EXPECT_EQ(Visible(Result.Line), Visible(C.Printed)) << C.Format;
    EXPECT_EQ(Count, C.Printed.size()) << C.Format;
  }
}

// The field is 16 characters wide; a 64-bit decimal needs 20 digits; a format may
// end in the middle of a conversion. None of these may read or write past a
// buffer, and what fits prints as it always did.
TEST(ConsolePrintTest, BoundsOfTheNumberFieldAndTheFormat) {
  struct Case {
    const char *Format;
    std::vector<uint32_t> Slots;
    std::string Printed;
  } Cases[] = {
      {"%016x", {0xAB}, std::string(14, '0') + "ab"},  // the widest width that fits
      {"%017x", {0xAB}, std::string(14, '0') + "ab"},  // wider: taken as 16
      {"%40u", {7}, std::string(15, ' ') + "7"},
      {"%99999999999999999999x", {1}, std::string(15, ' ') + "1"},    // no wrap of the width
      {"%030llu", {0xFFFFFFFF, 0xFFFFFFFF}, "18446744073709551615"},  // 20 digits, no pad
      {"%", {}, ""},                                                  // a lone % at the end
      {"ab%", {}, "ab"},
      {"ab%08", {}, "ab"},
      {"ab%ll", {}, "ab"},
      {"ab%l", {}, "ab"},
  };
  for (const Case &C : Cases) {
    ConsoleBed Bed;
    uint32_t Count = 0;
    auto Result = Bed.Call([&] { Count = ConsolePrintV(C.Format, C.Slots.data()); });
    EXPECT_EQ(Result.Line, C.Printed) << C.Format;
    EXPECT_EQ(Count, C.Printed.size()) << C.Format;
  }
}

TEST(ConsolePrintTest, VariableArgumentsAreTheSlots) {
  ConsoleBed Bed;
  uint32_t Count = 0;
  auto Result = Bed.Call(
      [&] { Count = ConsolePrint("%s %016llx %u %c\n", "at", 0x0123456789ABCDEFull, 10u, 'z'); });
  EXPECT_EQ(Result.Line, "at 0123456789abcdef 10 z\n");
  EXPECT_EQ(Count, Result.Line.size());

  uint32_t Nothing = 1;
  Bed.Call([&] { Nothing = ConsolePrintV(nullptr, nullptr) + ConsolePutString(nullptr); });
  EXPECT_EQ(Nothing, 0u);
}

TEST(ConsolePrintTest, NumberToText) {
  struct Case {
    uint64_t Value;
    uint8_t Base;
    const char *Text;
  } Cases[] = {
      {0, 10, "0"},
      {0, 16, "0"},
      {255, 16, "ff"},
      {1000000, 10, "1000000"},
      {~0ull, 16, "ffffffffffffffff"},
      {~0ull, 10, "18446744073709551615"},
  };
  for (const Case &C : Cases) {
    char Text[CONSOLE_NUMBER_TEXT_BYTES + 8];
    std::memset(Text, 0x55, sizeof(Text));
    EXPECT_EQ(NumberToText(C.Value, C.Base, Text), std::strlen(C.Text));
    EXPECT_STREQ(Text, C.Text);
    EXPECT_EQ(Text[CONSOLE_NUMBER_TEXT_BYTES], 0x55);  // nothing past the digit area
  }
}

TEST(ConsoleOutputTest, EveryCharacterGoesIntoTheRingAndOnlyToAPresentTerminal) {
  for (uint8_t Present : {0, 1, 2}) {
    ConsoleBed Bed;
    Bed.Context().TerminalPresent = Present;
    Bed.Context().OutputLogIndex = CONSOLE_OUTPUT_LOG_SIZE - 3;
    auto Result = Bed.Call([&] { ConsolePrint("hello"); });
    EXPECT_EQ(Result.Line, Present == 1 ? "hello" : "") << (int)Present;
    EXPECT_EQ(RingText(Bed.Context(), CONSOLE_OUTPUT_LOG_SIZE - 3, 5), "hello");
    EXPECT_EQ(Bed.Context().OutputLogIndex, 2u);  // kept modulo the ring's size
  }
}

TEST(ConsoleOutputTest, ReplaySendsTheWholeRingOldestFirst) {
  ConsoleBed Bed;
  Bed.Context().TerminalPresent = 0;
  Bed.Call([&] { ConsolePrint("early"); });
  auto Replay = Bed.Call([&] { ConsoleReplayLog(&Bed.Context()); });
  // The bytes never written are zeros, oldest first; they are sent too.
  EXPECT_EQ(Replay.Line, std::string(CONSOLE_OUTPUT_LOG_SIZE - 5, '\0') + "early\n");
  EXPECT_EQ(Bed.Context().OutputLogIndex, 5u);  // the replay itself is not recorded

  std::string Long;
  for (int Index = 0; Index < 5000; Index++) {
    Long.push_back((char)('a' + Index % 26));
  }
  Bed.Call([&] { ConsolePutString(Long.c_str()); });
  Replay = Bed.Call([&] { ConsoleReplayLog(&Bed.Context()); });
  EXPECT_EQ(Replay.Line, Long.substr(Long.size() - CONSOLE_OUTPUT_LOG_SIZE) + "\n");
}

}  // namespace
