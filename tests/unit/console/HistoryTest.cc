// The command history: what HistoryAdd keeps and drops in its 128-byte ring, and
// walking it with the arrow keys.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "console/prompt/Console.h"
#include "tests/unit/console/ConsoleTestBed.h"

namespace {

using console_test::ConsoleBed;
using console_test::Visible;

const std::string BEL = "\x07";
const std::string Up = "\x1B[A", Down = "\x1B[B";

// Newest first.
std::vector<std::string> Entries(const CONSOLE_HISTORY &History) {
  // Walks from Back = 0, the newest entry, until HistoryEntry reports that there is none further
  // back.
  std::vector<std::string> Lines;
  uint32_t Start, Length;
  for (uint32_t Back = 0; HistoryEntry(&History, Back, &Start, &Length); Back++) {
    std::string Line;
    for (uint32_t Index = 0; Index < Length; Index++) {
      // An entry may run over the end of the ring: one of 40 characters starting at 120 continues
      // at 0 after its eighth character.
      Line.push_back(History.HistoryText[(Start + Index) % CONSOLE_HISTORY_TEXT_BYTES]);
    }
    Lines.push_back(Line);
  }
  return Lines;
}

// Numbered(7, 25) gives c25 down to c7, which is 19 lines, the most the history keeps.
std::vector<std::string> Numbered(int First, int Last) {  // newest first
  std::vector<std::string> Lines;
  for (int Index = Last; Index >= First; Index--) {
    Lines.push_back("c" + std::to_string(Index));
  }
  return Lines;
}

// The sizes are chosen around the 128-byte ring: two lines of 79 need at least 158 bytes, so the
// first goes; three of 40 fit, but a fourth makes 160 and costs the oldest.
TEST(HistoryTest, WhatIsKeptAndWhatIsDropped) {
  const std::string A(40, 'a'), B(40, 'b'), C(40, 'c'), D(40, 'd');
  const std::string Long1(79, '1'), Long2(79, '2');
  std::vector<std::string> TwentyFive;
  for (int Index = 1; Index <= 25; Index++) {
    TwentyFive.push_back("c" + std::to_string(Index));
  }
  struct Case {
    const char *Name;
    std::vector<std::string> Added;
    std::vector<std::string> Kept;
  } Cases[] = {
      {"three lines", {"one", "two", "three"}, {"three", "two", "one"}},
      {"at most 19 entries", TwentyFive, Numbered(7, 25)},
      {"two long lines do not fit in 128 bytes", {Long1, Long2}, {Long2}},
      {"a line that wraps drops the entry it overwrote", {A, B, C, D}, {D, C, B}},
      {"a repeated line is stored again", {"go", "go"}, {"go", "go"}},
      {"an empty line is not stored", {"x", "", "y"}, {"y", "x"}},
  };
  for (const Case &Each : Cases) {
    CONSOLE_HISTORY History{};
    for (const std::string &Line : Each.Added) {
      HistoryAdd(&History, Line.c_str());
    }
    EXPECT_EQ(Entries(History), Each.Kept) << Each.Name;
    // The stored count must agree with the number of entries the walk can reach.
    EXPECT_EQ(History.HistoryCount, Each.Kept.size()) << Each.Name;
  }
}

TEST(HistoryTest, AnEmptyLineLeavesTheBrowsePositionAlone) {
  CONSOLE_HISTORY History{};
  HistoryAdd(&History, "one");
  // A nonzero position is needed to tell "left alone" from "reset to 0", which the next real line
  // does.
  History.HistoryBrowse = 1;
  HistoryAdd(&History, "");
  EXPECT_EQ(History.HistoryBrowse, 1);
  HistoryAdd(&History, "two");
  EXPECT_EQ(History.HistoryBrowse, 0);
}

// A context written from outside (the host can write memory) must not send the
// history past its arrays.
TEST(HistoryTest, BoundsOutsideTheirRangeStayInside) {
  CONSOLE_HISTORY History;
  // Every count and offset is now out of range. The add must drop that state as a whole, leaving
  // the new line as the only entry.
  std::memset(&History, 0xFF, sizeof(History));
  HistoryAdd(&History, "after");
  EXPECT_EQ(Entries(History), std::vector<std::string>{"after"});
}

// What the console sends to wipe Length characters: back over them, overwrite with spaces, and
// back again to the start.
std::string Blank(size_t Length) {
  return std::string(Length, '\b') + std::string(Length, ' ') + std::string(Length, '\b');
}

TEST(HistoryTest, ArrowKeysWalkTheHistory) {
  ConsoleBed Bed;
  for (const char *Line : {"one\r", "two\r", "three\r"}) {
    Bed.ReadLine(Line);
  }
  // Up shows three, then two; Down returns to three, then to the empty line; the last Down has
  // nowhere to go and rings the bell.
  auto Result = Bed.ReadLine(Up + Up + Down + Down + Down);
  EXPECT_EQ(Visible(Result.Line),
            Visible("three" + Blank(5) + "two" + Blank(3) + "three" + Blank(5) + BEL));
  EXPECT_STREQ(Bed.Line().CommandLine, "");

  // Up, then Enter: the old line runs again and becomes the newest entry.
  Result = Bed.ReadLine(Up + Up + "\r");
  // The walk before ended on the empty line, so two Ups count from the newest entry again and
  // reach two.
  EXPECT_STREQ(Bed.Line().CommandLine, "two");
  EXPECT_EQ(Bed.Context().History.HistoryBrowse, 0);
  EXPECT_EQ(Entries(Bed.Context().History),
            (std::vector<std::string>{"two", "three", "two", "one"}));

  // The oldest entry is as far as Up goes.
  Result = Bed.ReadLine(Up + Up + Up + Up + Up);
  // There are four entries now, so the fourth Up shows the oldest and the fifth only rings,
  // leaving the line as it was.
  EXPECT_EQ(Result.Line.substr(Result.Line.size() - 1), BEL);
  EXPECT_STREQ(Bed.Line().CommandLine, "one");
}

TEST(HistoryTest, OnlyTheNewerOfTwoLongLinesCanBeRecalled) {
  ConsoleBed Bed;
  Bed.ReadLine(std::string(79, '1') + "\r");
  Bed.ReadLine(std::string(79, '2') + "\r");
  auto Result = Bed.ReadLine(Up + Up);
  // The second Up finds no older entry, so the line is printed once and not wiped before the bell.
  EXPECT_EQ(Visible(Result.Line), Visible(std::string(79, '2') + BEL));
}

}  // namespace
