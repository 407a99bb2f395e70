#include <gtest/gtest.h>

#include "Foundation/Core/Pei/FwVol/FwVol.h"
#include "tests/unit/core/CoreTestBed.h"
#include "tests/unit/dispatcher/DispatchTestKit.h"
#include "tests/unit/fwvol/VolumeBytes.h"

namespace {

using fwvoltest::VolumeBytes;

constexpr uint32_t FILE_AT = fwvoltest::HEADER_LENGTH;
constexpr uint32_t SECTIONS_AT = FILE_AT + 24;

class SectionSearch : public testing::Test {
 protected:
  void SetUp() override { dispatchtest::InstallAssertRecorder(Bed.Handle()); }

  EFI_STATUS Find(EFI_FFS_FILE_HEADER *File, UINT8 Type, VOID **Data) {
    return FfsFindSectionData(Bed.Handle(), Type, File, Data);
  }

  coretest::CoreTestBed Bed;
  VolumeBytes Volume{0x200};
};

TEST_F(SectionSearch, FileWithOnlyItsHeaderHasNoSections) {
  EFI_FFS_FILE_HEADER *File = Volume.File(FILE_AT, EFI_FV_FILETYPE_PEIM, 24);
  VOID *Data = Volume.At(0);
  EXPECT_EQ(Find(File, EFI_SECTION_TE, &Data), EFI_NOT_FOUND);
  EXPECT_EQ(Data, nullptr);
}

// Sections start on 4-byte boundaries: a TE image after a 0x13-byte dependency
// expression section starts 0x14 bytes after it.
TEST_F(SectionSearch, SectionsFollowOnFourByteBoundaries) {
  EFI_FFS_FILE_HEADER *File = Volume.File(FILE_AT, EFI_FV_FILETYPE_PEIM, 24 + 0x14 + 0x30);
  Volume.Section(SECTIONS_AT, EFI_SECTION_PEI_DEPEX, 0x13);
  uint8_t *TeData = Volume.Section(SECTIONS_AT + 0x14, EFI_SECTION_TE, 0x2C);
  Volume.Section(SECTIONS_AT + 0x14 + 0x2C, EFI_SECTION_TE, 4);

  VOID *Data = nullptr;
  ASSERT_EQ(Find(File, EFI_SECTION_PEI_DEPEX, &Data), EFI_SUCCESS);
  EXPECT_EQ(Data, Volume.At(SECTIONS_AT + 4));
  EXPECT_EQ(FfsSectionDataLength(Data), 0x0Fu);
  // The first section of the type is the answer.
  ASSERT_EQ(Find(File, EFI_SECTION_TE, &Data), EFI_SUCCESS);
  EXPECT_EQ(Data, TeData);
  EXPECT_EQ(Find(File, EFI_SECTION_PE32, &Data), EFI_NOT_FOUND);
  EXPECT_EQ(Data, nullptr);
  EXPECT_TRUE(dispatchtest::ReportedAsserts().empty());
}

// A damaged section list is refused as such, not taken for a missing section, and
// nothing past the file's end is read.
TEST_F(SectionSearch, DamagedSectionListsAreRefused) {
  struct Case {
    const char *Name;
    uint32_t FileSize;
    std::vector<std::pair<uint8_t, uint32_t>> Sections;  // type, size
  };
  const Case Cases[] = {
      {"section reaching past its file", 24 + 0x10, {{EFI_SECTION_RAW, 0x11}}},
      {"sought section reaching past its file", 24 + 0x10, {{EFI_SECTION_TE, 0x14}}},
      {"section smaller than its header", 24 + 0x10, {{EFI_SECTION_TE, 3}}},
      {"header cut off at the file's end", 24 + 6, {{EFI_SECTION_RAW, 4}}},
      {"file smaller than its header", 0x10, {}},
  };
  for (const Case &Case : Cases) {
    VolumeBytes Volume(0x100);
    Volume.File(FILE_AT, EFI_FV_FILETYPE_PEIM, Case.FileSize);
    uint32_t At = SECTIONS_AT;
    for (auto [Type, Size] : Case.Sections) {
      Volume.Section(At, Type, Size);
      At += (Size + 3) & ~3u;
    }
    // The file's end is the buffer's end: a read past it is a sanitizer report.
    std::vector<uint8_t> Exact(Volume.At(FILE_AT),
                               Volume.At(FILE_AT) + std::max(Case.FileSize, 24u));
    auto *Copy = reinterpret_cast<EFI_FFS_FILE_HEADER *>(Exact.data());
    VOID *Data = Volume.At(0);
    EXPECT_EQ(Find(Copy, EFI_SECTION_TE, &Data), EFI_INVALID_PARAMETER) << Case.Name;
    EXPECT_EQ(Data, nullptr) << Case.Name;
  }
  EXPECT_TRUE(dispatchtest::ReportedAsserts().empty());
}

// A zero-length section would be met forever: it is reported, and once the agent
// resumes the search ends.
TEST_F(SectionSearch, ZeroLengthSectionIsAssertedAndEndsTheSearch) {
  EFI_FFS_FILE_HEADER *File = Volume.File(FILE_AT, EFI_FV_FILETYPE_PEIM, 24 + 0x20);
  Volume.Section(SECTIONS_AT, EFI_SECTION_RAW, 0);
  Volume.Section(SECTIONS_AT + 4, EFI_SECTION_TE, 0x1C);
  const size_t BreakpointsBefore = Bed.Machine.Breakpoints.size();

  VOID *Data = Volume.At(0);
  EXPECT_EQ(Find(File, EFI_SECTION_TE, &Data), EFI_INVALID_PARAMETER);
  EXPECT_EQ(Data, nullptr);
  const dispatchtest::ReportedAssert Expected{"Foundation/Core/Pei/FwVol/FwVol", 317,
                                              "SectionLength != 0"};
  EXPECT_EQ(dispatchtest::ReportedAsserts(), std::vector{Expected});
  EXPECT_EQ(Bed.Machine.Breakpoints.size(), BreakpointsBefore + 1);
}

}  // namespace
