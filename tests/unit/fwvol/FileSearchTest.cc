#include <gtest/gtest.h>

#include "Foundation/Core/Pei/FwVol/FwVol.h"
#include "tests/unit/fwvol/VolumeBytes.h"

namespace {

using fwvoltest::VolumeBytes;

constexpr uint32_t FIRST_FILE = fwvoltest::HEADER_LENGTH;

// Offsets of the files a search meets from the start, until it answers EFI_NOT_FOUND.
std::vector<uint32_t> Walk(VolumeBytes &Volume, UINT8 SearchType, BOOLEAN PeimOnly) {
  std::vector<uint32_t> Offsets;
  EFI_FFS_FILE_HEADER *File = nullptr;
  EFI_STATUS Status;
  while ((Status = FindNextFileOfType(SearchType, Volume.Fv(), &File, PeimOnly)) == EFI_SUCCESS) {
    Offsets.push_back((uint32_t)(reinterpret_cast<uint8_t *>(File) - Volume.At(0)));
    if (Offsets.size() > Volume.Length() / sizeof(EFI_FFS_FILE_HEADER)) {
      ADD_FAILURE() << "the search does not advance";
      break;
    }
  }
  EXPECT_EQ(Status, EFI_NOT_FOUND);
  return Offsets;
}

std::vector<uint32_t> WalkPeims(VolumeBytes &Volume) { return Walk(Volume, 0, TRUE); }

struct StateCase {
  const char *Name;
  uint8_t StateBits;  // as read, after the polarity is applied
  std::vector<uint32_t> Found;
};

class FileStateTest : public testing::TestWithParam<bool> {};

// A file's highest state bit decides: found, stepped over, or the end of the
// search. The same bits stored inverted read the same under the erase polarity.
TEST_P(FileStateTest, HighestStateBitDecides) {
  constexpr uint32_t Second = FIRST_FILE + 0x40;
  const StateCase Cases[] = {
      {"data valid", 0x07, {FIRST_FILE, Second}},
      {"marked for update", 0x0F, {FIRST_FILE, Second}},
      {"deleted", 0x1F, {Second}},
      {"deleted without data", 0x13, {Second}},
      {"header valid only", 0x03, {}},
      {"under construction", 0x01, {}},
      {"no bit", 0x00, {}},
      {"bit 0x40", 0x47, {}},
      {"bit 0x80", 0x87, {}},
      // Steps over the header alone, into erased space.
      {"header invalid", 0x27, {}},
  };
  for (const StateCase &Case : Cases) {
    VolumeBytes Volume(0x100, GetParam());
    Volume.File(FIRST_FILE, EFI_FV_FILETYPE_PEIM, 0x40, Case.StateBits);
    Volume.File(Second, EFI_FV_FILETYPE_PEIM, 0x20);
    EXPECT_EQ(WalkPeims(Volume), Case.Found) << Case.Name;
  }
}

INSTANTIATE_TEST_SUITE_P(Polarity, FileStateTest, testing::Bool(),
                         [](const auto &Info) { return Info.param ? "Set" : "Clear"; });

TEST(FileSearch, ErasedVolumeHasNoFiles) {
  VolumeBytes Erased(0x100, true);
  EXPECT_EQ(Erased.At(FIRST_FILE)[0x17], 0xFF);
  EXPECT_EQ(WalkPeims(Erased), std::vector<uint32_t>{});
  VolumeBytes Zeroed(0x100, false);
  EXPECT_EQ(WalkPeims(Zeroed), std::vector<uint32_t>{});
}

TEST(FileSearch, HeaderInvalidStepsOverTheHeaderOnly) {
  VolumeBytes Volume(0x100);
  Volume.File(FIRST_FILE, EFI_FV_FILETYPE_PEIM, 0x80, 0x27);
  Volume.File(FIRST_FILE + 24, EFI_FV_FILETYPE_PEIM, 0x20);
  EXPECT_EQ(WalkPeims(Volume), std::vector<uint32_t>{FIRST_FILE + 24});
}

TEST(FileSearch, NextFileStartsAtTheSizeRoundedUpToEight) {
  VolumeBytes Volume(0x100);
  Volume.File(FIRST_FILE, EFI_FV_FILETYPE_PEIM, 0x1D);
  Volume.File(FIRST_FILE + 0x20, EFI_FV_FILETYPE_PEIM, 0x18);
  EXPECT_EQ(WalkPeims(Volume), (std::vector<uint32_t>{FIRST_FILE, FIRST_FILE + 0x20}));
}

TEST(FileSearch, HeaderChecksumFailureEndsTheSearch) {
  VolumeBytes Volume(0x100);
  EFI_FFS_FILE_HEADER *Bad = Volume.File(FIRST_FILE, EFI_FV_FILETYPE_PEIM, 0x20);
  Volume.File(FIRST_FILE + 0x20, EFI_FV_FILETYPE_PEIM, 0x20);
  Bad->Attributes ^= 0x01;
  EXPECT_EQ(WalkPeims(Volume), std::vector<uint32_t>{});
}

// State and the file checksum change after the header checksum is written.
TEST(FileSearch, StateAndFileChecksumAreOutsideTheHeaderSum) {
  VolumeBytes Volume(0x100);
  EFI_FFS_FILE_HEADER *File = Volume.File(FIRST_FILE, EFI_FV_FILETYPE_PEIM, 0x20);
  File->State = (uint8_t)~0x0F;  // marked for update, after the fact
  File->IntegrityCheck.File = 0x5C;
  EXPECT_EQ(WalkPeims(Volume), std::vector<uint32_t>{FIRST_FILE});
}

TEST(FileSearch, TypeFilters) {
  VolumeBytes Volume(0x200);
  const uint32_t Driver = FIRST_FILE, Peim = Driver + 0x20, Combined = Peim + 0x20,
                 Raw = Combined + 0x20;
  Volume.File(Driver, EFI_FV_FILETYPE_DRIVER, 0x20);
  Volume.File(Peim, EFI_FV_FILETYPE_PEIM, 0x20);
  Volume.File(Combined, EFI_FV_FILETYPE_COMBINED_PEIM_DRIVER, 0x20);
  Volume.File(Raw, EFI_FV_FILETYPE_RAW, 0x20);

  EXPECT_EQ(WalkPeims(Volume), (std::vector<uint32_t>{Peim, Combined}));
  EXPECT_EQ(Walk(Volume, EFI_FV_FILETYPE_DRIVER, FALSE), std::vector<uint32_t>{Driver});
  EXPECT_EQ(Walk(Volume, EFI_FV_FILETYPE_ALL, FALSE),
            (std::vector<uint32_t>{Driver, Peim, Combined, Raw}));
  // The service is the typed search.
  EFI_FFS_FILE_HEADER *File = nullptr;
  ASSERT_EQ(FfsFindNextFile(nullptr, EFI_FV_FILETYPE_RAW, Volume.Fv(), &File), EFI_SUCCESS);
  EXPECT_EQ(reinterpret_cast<uint8_t *>(File), Volume.At(Raw));
}

// The first header must lie below FvLength - 24; one that ends exactly at the
// volume's end is not looked at.
TEST(FileSearch, FirstFilePositionAtTheLimitFindsNothing) {
  VolumeBytes Volume(FIRST_FILE + 24);
  Volume.File(FIRST_FILE, EFI_FV_FILETYPE_PEIM, 24);
  EXPECT_EQ(WalkPeims(Volume), std::vector<uint32_t>{});
}

TEST(FileSearch, VolumesThatCannotBeSearched) {
  struct Case {
    const char *Name;
    std::function<void(EFI_FIRMWARE_VOLUME_HEADER *)> Damage;
  };
  const Case Cases[] = {
      {"signature", [](auto *Fv) { Fv->Signature = 0x4856465E; }},
      {"erased length", [](auto *Fv) { Fv->FvLength = ~0ull; }},
      {"length below the header", [](auto *Fv) { Fv->FvLength = sizeof(*Fv) - 1; }},
      {"length past 4 GiB", [](auto *Fv) { Fv->FvLength = 0xFFFFFFF0ull; }},
      // The volume's end, as a 64-bit sum, would wrap to just past its start.
      {"length wrapping 64 bits", [](auto *Fv) { Fv->FvLength = ~0ull - 7; }},
      // Files start on 8-byte boundaries; this header length would misplace them all.
      {"header length off the boundaries", [](auto *Fv) { Fv->HeaderLength = 0x4C; }},
  };
  for (const Case &Case : Cases) {
    VolumeBytes Volume(0x100);
    Volume.File(FIRST_FILE, EFI_FV_FILETYPE_PEIM, 0x20);
    Case.Damage(Volume.Fv());
    EFI_FFS_FILE_HEADER *File = nullptr;
    EXPECT_EQ(FindNextFileOfType(0, Volume.Fv(), &File, TRUE), EFI_INVALID_PARAMETER) << Case.Name;
    EXPECT_EQ(File, nullptr) << Case.Name;
  }
  EFI_FFS_FILE_HEADER *File = nullptr;
  EXPECT_EQ(FindNextFileOfType(0, nullptr, &File, TRUE), EFI_INVALID_PARAMETER);
}

// Damaged files end the search: nothing is read outside the volume (the buffer
// is exactly the volume, under AddressSanitizer) and nothing loops.
TEST(FileSearch, DamagedFilesEndTheSearch) {
  struct Case {
    const char *Name;
    uint8_t StateBits;
    uint32_t Size;
  };
  const Case Cases[] = {
      {"valid, size 0", 0x07, 0},
      {"valid, size below the header", 0x07, 23},
      {"deleted, size 0", 0x1F, 0},
      {"deleted, size below the header", 0x1F, 5},
      {"valid, reaching past the volume", 0x07, 0xB9},
      {"valid, size beyond any volume", 0x07, 0xFFFFFF},
  };
  for (const Case &Case : Cases) {
    VolumeBytes Volume(0x100);
    Volume.File(FIRST_FILE, EFI_FV_FILETYPE_PEIM, Case.Size, Case.StateBits);
    Volume.File(FIRST_FILE + 0x20, EFI_FV_FILETYPE_PEIM, 0x20);
    EXPECT_EQ(WalkPeims(Volume), std::vector<uint32_t>{}) << Case.Name;
  }
  // Just fits: the last byte of the file is the last byte of the volume.
  VolumeBytes Volume(0x100);
  Volume.File(FIRST_FILE, EFI_FV_FILETYPE_PEIM, 0x100 - FIRST_FILE);
  EXPECT_EQ(WalkPeims(Volume), std::vector<uint32_t>{FIRST_FILE});
}

TEST(FileSearch, ContinuingFromAFileThatGivesNoPlaceToGoOn) {
  VolumeBytes Volume(0x100);
  EFI_FFS_FILE_HEADER *Short = Volume.File(FIRST_FILE, EFI_FV_FILETYPE_PEIM, 0x20);
  Volume.File(FIRST_FILE + 0x20, EFI_FV_FILETYPE_PEIM, 0x20);
  EFI_FFS_FILE_HEADER Outside = *Short;

  struct Case {
    const char *Name;
    EFI_FFS_FILE_HEADER *From;
  };
  const Case Cases[] = {
      {"outside the volume", &Outside},
      {"header past the volume's end", reinterpret_cast<EFI_FFS_FILE_HEADER *>(Volume.At(0xF0))},
      {"off the files' boundaries", reinterpret_cast<EFI_FFS_FILE_HEADER *>(Volume.At(0x4C))},
  };
  for (const Case &Case : Cases) {
    EFI_FFS_FILE_HEADER *File = Case.From;
    EXPECT_EQ(FindNextFileOfType(0, Volume.Fv(), &File, TRUE), EFI_NOT_FOUND) << Case.Name;
    EXPECT_EQ(File, Case.From) << Case.Name;
  }
  // A caller's file of size 0 would be found again and again.
  Short->Size[0] = 0;
  EFI_FFS_FILE_HEADER *File = Short;
  EXPECT_EQ(FindNextFileOfType(0, Volume.Fv(), &File, TRUE), EFI_NOT_FOUND);
}

}  // namespace
