/*
 * Checks how performance marks are stored in a table inside a GUID HOB. The first mark creates the
 * table and publishes it as a PPI; later start marks append entries, and end marks look for a
 * matching entry and stamp it. The tests record marks through one fixture helper and then read the
 * table directly, so entry indexes follow the order of the start marks.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "Foundation/Core/Pei/Hob/HobServices.h"
#include "Foundation/Library/Pei/PeiLib/Perf.h"
#include "Guids.h"
#include "tests/unit/core/CoreTestBed.h"
#include "tests/unit/core/CoreTestHelpers.h"

namespace coretest {
namespace {

// Stops at the terminator or at the end of the array, so a token that fills every slot is still
// read within bounds.
std::string TokenOf(const PERF_MARK &Mark) {
  std::string Text;
  for (CHAR16 Character : Mark.Token) {
    if (Character == 0) {
      break;
    }
    Text.push_back(static_cast<char>(Character));
  }
  return Text;
}

// Only the name is filled in, as it is what tells one file's marks from another's.
EFI_FFS_FILE_HEADER FileNamed(UINT32 Number) {
  EFI_FFS_FILE_HEADER File{};
  File.Name = TestGuid(Number);
  return File;
}

class PerfTest : public ::testing::Test {
 protected:
  void Mark(const char *Token, EFI_FFS_FILE_HEADER *File, bool End, UINT64 Time) {
    RecordPerfMark(Bed.Handle(), Token, File, End ? TRUE : FALSE, Time);
  }
  // Valid only after a mark has created the table, so tests fetch it after their first call.
  PERF_MARK_TABLE *Table() { return Bed.GuidHobData<PERF_MARK_TABLE>(gPeiPerformanceHobGuid); }
  CoreTestBed Bed;
};

TEST_F(PerfTest, TheFirstMarkCreatesTheTableAndInstallsItsDescriptor) {
  Mark("PreMem", nullptr, false, 100);
  EFI_HOB_GUID_TYPE *Hob = Bed.FindGuidHob(gPeiPerformanceHobGuid);
  ASSERT_NE(Hob, nullptr);
  EXPECT_EQ(Hob->Header.HobLength, 0x990);
  PERF_MARK_TABLE *T = Table();
  EXPECT_EQ(T->NumberOfEntries, 1u);
  // The PPI flag combined with the terminate-list flag, so the descriptor forms a complete list of
  // one.
  EXPECT_EQ(T->Descriptor.Flags, 0x80000010u);
  EXPECT_EQ(T->Descriptor.Guid, &gPeiPerformanceHobGuid);
  EXPECT_EQ(T->Descriptor.Ppi, nullptr);
  EFI_PEI_PPI_DESCRIPTOR *Found = nullptr;
  ASSERT_EQ(
      Bed.Services()->LocatePpi(Bed.Handle(), GuidPtr(gPeiPerformanceHobGuid), 0, &Found, nullptr),
      EFI_SUCCESS);
  // The descriptor lives inside the HOB's data, so the database points into the table itself.
  EXPECT_EQ(Found, &T->Descriptor);

  Mark("Serial", nullptr, false, 200);
  // Two HOBs exist before any mark, and the table is the third.
  EXPECT_EQ(Bed.Hobs().size(), 3u) << "the second mark finds the same table";
  EXPECT_EQ(T->NumberOfEntries, 2u);
  EXPECT_EQ(T->Entries[0].StartTimeStamp, 100u);
  EXPECT_EQ(T->Entries[0].EndTimeStamp, 0u);
  EXPECT_EQ(TokenOf(T->Entries[1]), "Serial");
}

TEST_F(PerfTest, EndMarksCloseTheNewestMatchByTokenAndName) {
  EFI_FFS_FILE_HEADER A = FileNamed(1);
  EFI_FFS_FILE_HEADER B = FileNamed(2);
  Mark("PEIM", &A, false, 10);
  Mark("PEIM", &B, false, 20);
  Mark("PEIM", &A, true, 30);
  PERF_MARK_TABLE *T = Table();
  EXPECT_EQ(T->Entries[0].EndTimeStamp, 30u) << "A's entry, although B's is newer";
  EXPECT_EQ(T->Entries[1].EndTimeStamp, 0u);
  EXPECT_EQ(std::memcmp(&T->Entries[1].Name, &B.Name, 16), 0);

  // Without a file the name is not compared: the newest "Serial" closes.
  Mark("Serial", &A, false, 40);
  Mark("Serial", &B, false, 50);
  Mark("Serial", nullptr, true, 60);
  // Entry 2 is A's "Serial" and entry 3 is B's, so the end mark without a file takes the later
  // one.
  EXPECT_EQ(T->Entries[2].EndTimeStamp, 0u);
  EXPECT_EQ(T->Entries[3].EndTimeStamp, 60u);

  // No match: nothing recorded, nothing closed.
  EFI_FFS_FILE_HEADER C = FileNamed(3);
  Mark("PEIM", &C, true, 70);
  Mark("Other", nullptr, true, 70);
  EXPECT_EQ(T->NumberOfEntries, 4u);
  EXPECT_EQ(T->Entries[1].EndTimeStamp, 0u);
}

// Eight slots hold seven characters and a terminator. Matching runs over the stored token's
// length, so "LongTok" accepts "LongTokenName", while a stored "PEIM" fails against "PEI" at the
// fourth character.
TEST_F(PerfTest, TokensKeepSevenCharactersAndMatchAsPrefixes) {
  Mark("PostMem", nullptr, false, 1);
  Mark("LongTokenName", nullptr, false, 2);
  PERF_MARK_TABLE *T = Table();
  EXPECT_EQ(TokenOf(T->Entries[0]), "PostMem");
  EXPECT_EQ(T->Entries[0].Token[7], 0);
  EXPECT_EQ(TokenOf(T->Entries[1]), "LongTok");

  Mark("LongTokenName", nullptr, true, 3);
  EXPECT_EQ(T->Entries[1].EndTimeStamp, 3u) << "a long token still matches itself";
  Mark("PostMemory", nullptr, true, 4);
  EXPECT_EQ(T->Entries[0].EndTimeStamp, 4u) << "the stored token is a prefix";

  Mark("PEIM", nullptr, false, 5);
  Mark("PEI", nullptr, true, 6);
  EXPECT_EQ(T->Entries[2].EndTimeStamp, 0u) << "a shorter given token does not match";
}

TEST_F(PerfTest, AFullTableDropsStartAndEndMarks) {
  for (UINT64 Index = 0; Index < 50; Index++) {
    // Times start at 1 because zero would be replaced by the current time.
    Mark("Fill", nullptr, false, Index + 1);
  }
  PERF_MARK_TABLE *T = Table();
  ASSERT_EQ(T->NumberOfEntries, 50u);
  Mark("Extra", nullptr, false, 99);
  EXPECT_EQ(T->NumberOfEntries, 50u);
  Mark("Fill", nullptr, true, 99);
  // A full table rejects end marks too, so entries still open at that point stay open.
  EXPECT_EQ(T->Entries[49].EndTimeStamp, 0u);
  EXPECT_EQ(T->Descriptor.Flags, 0x80000010u) << "the descriptor after the entries is intact";
}

TEST_F(PerfTest, AZeroTimeStampMeansNow) {
  // Both given values need more than 32 bits, so a time stamp cut to its low half would fail the
  // checks below.
  Mark("Given", nullptr, false, 0x123456789ull);
  Mark("Now", nullptr, false, 0);
  Mark("Now", nullptr, true, 0);
  Mark("Given", nullptr, true, 0x223456789ull);
  PERF_MARK_TABLE *T = Table();
  EXPECT_EQ(T->Entries[0].StartTimeStamp, 0x123456789ull);
  EXPECT_EQ(T->Entries[0].EndTimeStamp, 0x223456789ull);
  EXPECT_NE(T->Entries[1].StartTimeStamp, 0u);
  EXPECT_GT(T->Entries[1].EndTimeStamp, T->Entries[1].StartTimeStamp);
}

TEST_F(PerfTest, NoRoomForTheTableAssertsAndWritesNothing) {
  // Leaves 0x900 bytes free, less than the 0x990 the table's HOB needs.
  Bed.HandOff()->EfiFreeMemoryTop = Bed.HandOff()->EfiFreeMemoryBottom + 0x900;
  Mark("PreMem", nullptr, false, 1);
  // The end mark also tries to create the missing table, which is why it raises the second
  // assertion.
  Mark("PreMem", nullptr, true, 2);
  EXPECT_EQ(Bed.FindGuidHob(gPeiPerformanceHobGuid), nullptr);
  EXPECT_EQ(Bed.Database().PpiCount, 0);
  EXPECT_EQ(Bed.Machine.Breakpoints.size(), 2u) << "one assertion per mark";
  EXPECT_EQ(Bed.Hobs().size(), 2u);
}

}  // namespace
}  // namespace coretest
