// The layout: rows in the order the records started, each with its running time
// and the part of it the machine spent stopped, on an axis with the stops taken
// out; and the table decoded from its bytes.
#include <gtest/gtest.h>

#include <cstring>

#include "Foundation/Library/Pei/PeiLib/Perf.h"
#include "PerfTestRecords.h"
#include "tools/base/FileIo.h"
#include "tools/base/ToolError.h"
#include "tools/perf/PerfLayout.h"

namespace peihost {
namespace {

// "Label@axis+running/stopped" for each row, in ticks, with open and invalid marked.
std::string Rows(const PerfLayout &Layout) {
  std::string Out;
  for (const PerfRow &Row : Layout.Rows) {
    if (!Out.empty()) Out += " ";
    Out += Row.Record.Label();
    // An invalid row stops at its label, as in "Bad(invalid)", so no axis position or running time
    // is expected of a record whose end comes before its start.
    if (Row.Invalid) {
      Out += "(invalid)";
      continue;
    }
    // RunningAt turns a raw time stamp into ticks run since the first mark. With a stop from 2000
    // to 4500 in a boot that begins at 0, a PEIM that starts at 6000 is printed at 3500.
    Out += "@" + std::to_string(Layout.RunningAt(Row.Start)) + "+" + std::to_string(Row.Running()) +
           "/" + std::to_string(Row.Stopped);
    if (Row.Open) Out += "(open)";
  }
  return Out;
}

TEST(PerfLayout, RowsRunningTimesAndStopsTakenOut) {
  // Running and Stopped are the whole boot's totals, not sums over the rows. Rows nest, so
  // PreMem's 7500 ticks already hold the 1500 of A and the 1000 of B, and a stop may also fall
  // between two rows.
  struct Case {
    const char *Name;
    std::vector<PerfRecord> Records;
    std::vector<PerfStop> Stops;
    std::optional<uint64_t> Now;
    std::string Expected;
    uint64_t Running, Stopped;
  };
  // Two cases worth working through. The stop from 1500 to 3500 takes 500 ticks from the end of A
  // and 500 from the start of B, yet counts 2000 in the total because the gap between them was
  // stopped too; B starts inside the stop, so it sits where the stop began, at 500. Of the four
  // stops given to PostMem, the first two merge into 1100 to 1400, which is 300 ticks and not 400,
  // and the other two lie outside 1000 to 2000.
  const Case Cases[] = {
      {"no records", {}, {}, std::nullopt, "", 0, 0},
      {"one PEIM", {Peim(0, "A", 1000, 1500)}, {}, std::nullopt, "A@0+500/0", 500, 0},
      {"records out of order: the rows go by their start, a tie by the table's order",
       {Record(0, "PreMem", 100, 900), Peim(1, "B", 400, 500), Peim(2, "A", 200, 300),
        Peim(3, "C", 400, 450)},
       {},
       std::nullopt,
       "PreMem@0+800/0 A@100+100/0 B@300+100/0 C@300+50/0",
       800,
       0},
      {"a stop inside a PEIM: out of the PEIM, out of the phase around it, out of the axis",
       {Record(0, "PreMem", 0, 10000), Peim(1, "A", 1000, 5000), Peim(2, "B", 6000, 7000)},
       {Stop(2000, 4500)},
       std::nullopt,
       "PreMem@0+7500/2500 A@1000+1500/2500 B@3500+1000/0",
       7500,
       2500},
      {"a stop across a PEIM's end counts only its part inside",
       {Peim(0, "A", 1000, 2000), Peim(1, "B", 3000, 4000)},
       {Stop(1500, 3500)},
       std::nullopt,
       "A@0+500/500 B@500+500/500",
       1000,
       2000},
      {"overlapping stops merge; a stop outside the boot is dropped",
       {Record(0, "PostMem", 1000, 2000)},
       {Stop(1100, 1300), Stop(1200, 1400), Stop(5000, 6000), Stop(0, 500)},
       std::nullopt,
       "PostMem@0+700/300",
       700,
       300},
      {"read at a stop: an open record runs to the reading",
       {Record(0, "PreMem", 0, 3000), Record(1, "PostMem", 3500, 0), Peim(2, "A", 4000, 0)},
       {},
       uint64_t(9000),
       "PreMem@0+3000/0 PostMem@3500+5500/0(open) A@4000+5000/0(open)",
       9000,
       0},
      {"without a reading an open record runs to the last mark",
       {Record(0, "PreMem", 0, 3000), Record(1, "PostMem", 1000, 0)},
       {},
       std::nullopt,
       "PreMem@0+3000/0 PostMem@1000+2000/0(open)",
       3000,
       0},
      {"a record that ends before it starts is listed, not drawn, and bounds nothing",
       {Peim(0, "A", 100, 200), Peim(1, "Bad", 900000, 5)},
       {},
       std::nullopt,
       "A@0+100/0 Bad(invalid)",
       100,
       0},
  };
  for (const Case &C : Cases) {
    SCOPED_TRACE(C.Name);
    PerfBoot Boot;
    Boot.Records = C.Records;
    Boot.Stops = C.Stops;
    Boot.Now = C.Now;
    const PerfLayout Layout = PerfLayoutMake(Boot);
    // One string comparison covers the order of the rows, their positions, their times and the
    // open and invalid marks.
    EXPECT_EQ(Rows(Layout), C.Expected);
    EXPECT_EQ(Layout.RunningTotal(), C.Running);
    EXPECT_EQ(Layout.StoppedTotal(), C.Stopped);
  }
}

TEST(PerfLayout, TheTableIsDecodedFromItsBytes) {
  // The table starts zeroed, so short tokens end in zeros and an entry whose Name is not set below
  // has an all-zero file GUID.
  PERF_MARK_TABLE Table{};
  Table.NumberOfEntries = 3;
  const char *Tokens[] = {"PreMem", "PEIM", "LongName"};
  for (uint32_t Entry = 0; Entry < 3; Entry++) {
    Table.Entries[Entry].StartTimeStamp = 100 * (Entry + 1);
    // The last entry gets an end of zero, the mark of a record still open; it must come through
    // decoding as zero and not be filled in.
    Table.Entries[Entry].EndTimeStamp = Entry == 2 ? 0 : 1000 + Entry;
    // The copy stops at the token's zero or after eight characters, so "LongName" fills its field
    // and leaves no room for a terminator.
    for (size_t At = 0; Tokens[Entry][At] && At < 8; At++)
      Table.Entries[Entry].Token[At] = (CHAR16)(uint8_t)Tokens[Entry][At];
  }
  // One nonzero field of the GUID is enough to make this entry a PEIM. Its token is damaged on the
  // next line and IsPeim still holds, so the file decides and not the token.
  Table.Entries[1].Name.Data1 = 0xE3DAA617;
  Table.Entries[1].Token[1] = 0x7F;  // not a character the token can hold
  Bytes Raw(sizeof Table);
  std::memcpy(Raw.data(), &Table, sizeof Table);

  const std::vector<PerfRecord> Records = PerfRecordsFromTable(Raw);
  // The checks below index the records, so a wrong count has to end the test here.
  ASSERT_EQ(Records.size(), 3u);
  EXPECT_EQ(Records[0].Token, "PreMem");
  EXPECT_FALSE(Records[0].IsPeim());
  EXPECT_EQ(Records[1].Token, "P?IM");
  EXPECT_TRUE(Records[1].IsPeim());
  // A decoded record has no name yet, so its label falls back to the text of the file's GUID.
  EXPECT_EQ(Records[1].Label(), "E3DAA617-0000-0000-0000-000000000000");
  EXPECT_EQ(Records[2].Token, "LongName") << "eight characters with no zero after them";
  EXPECT_EQ(Records[2].Start, 300u);
  EXPECT_EQ(Records[2].End, 0u);

  // The entries' bytes stay in place; the count alone must make the result empty.
  Table.NumberOfEntries = 0;
  std::memcpy(Raw.data(), &Table, sizeof Table);
  EXPECT_TRUE(PerfRecordsFromTable(Raw).empty());
  // The buffer keeps its full size here, so it is the count, one above the limit, that must be
  // refused.
  Table.NumberOfEntries = PEI_PERF_MAX_ENTRIES + 1;
  std::memcpy(Raw.data(), &Table, sizeof Table);
  EXPECT_THROW(PerfRecordsFromTable(Raw), ToolError);
  Raw.resize(sizeof Table - 1);
  EXPECT_THROW(PerfRecordsFromTable(Raw), ToolError);
}

TEST(PerfLayout, TheImageNamesItsPeimsByTheirFiles) {
  const Bytes Image = FileRead(Q35_IMAGE_PATH);
  const std::vector<PerfModuleName> Names = PerfModuleNamesFromImage(Image);
  std::vector<PerfRecord> Records = {
      Record(0, "PEIM", 1, 2, "", "E3DAA617-FF11-4BE6-B926-B7B4E8324A46"),
      Record(1, "PEIM", 1, 2, "a name the report gave", "0C905221-09D5-4BF3-A71B-3A842C007AE3"),
      Record(2, "PEIM", 1, 2, "kept", "00000001-0000-0000-0000-000000000000"),
      Record(3, "PreMem", 1, 2)};
  // The records are named in place, matched by file GUID. The four cover a missing name that gets
  // filled, a given name that is replaced, a file without a match and a phase, which has no file.
  PerfNameRecords(Records, Names);
  EXPECT_EQ(Records[0].Name, "FindFv");
  EXPECT_EQ(Records[1].Name, "DemoConsumer") << "the image's name wins";
  EXPECT_EQ(Records[2].Name, "kept") << "a file the image does not hold";
  EXPECT_EQ(Records[3].Label(), "PreMem");
  // Bytes that hold no modules give an empty list rather than an exception.
  EXPECT_TRUE(PerfModuleNamesFromImage(Bytes(100, 0xFF)).empty());
}

}  // namespace
}  // namespace peihost
