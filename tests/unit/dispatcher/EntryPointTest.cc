/*
 * Checks how LocatePeimEntryPoint turns a file into an entry address, using hand-built TE and PE32
 * images. The fixture wraps each image in one section of one file, copies that file into a buffer
 * of exactly its size, and passes it to the function. Well-formed images must yield an address
 * inside or relative to that buffer, and truncated ones must fail with a zero entry. A file with
 * neither image type goes to a fake loader PPI, which answers from file-level variables and logs
 * its calls.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "Foundation/Core/Pei/Dispatcher/Dispatcher.h"
#include "Guids.h"
#include "PeImage.h"
#include "tests/unit/core/CoreTestBed.h"
#include "tests/unit/fwvol/VolumeBytes.h"

namespace {

// 0x48 is the length of the header that VolumeBytes writes, so the file directly follows it; the
// 24 added below is the size of the file header.
constexpr uint32_t FILE_AT = 0x48;
constexpr uint32_t SECTION_AT = FILE_AT + 24;

// memcpy permits unaligned offsets. There is no bounds check, so callers compare the offset with
// the image length first.
void Put32(std::vector<uint8_t> &Bytes, size_t At, uint32_t Value) {
  std::memcpy(Bytes.data() + At, &Value, sizeof(Value));
}
void Put16(std::vector<uint8_t> &Bytes, size_t At, uint16_t Value) {
  std::memcpy(Bytes.data() + At, &Value, sizeof(Value));
}

// StrippedSize sits at byte 6 and the entry offset at byte 8, so both fit once Length reaches 12.
// The default of 40 is a whole TE header, which makes 39 the longest truncated one.
std::vector<uint8_t> TeImage(uint16_t StrippedSize, uint32_t EntryOffset, size_t Length = 40) {
  std::vector<uint8_t> Image(Length, 0);
  Put16(Image, 0, EFI_TE_IMAGE_HEADER_SIGNATURE);
  if (Length >= 12) {
    Put16(Image, 6, StrippedSize);
    Put32(Image, 8, EntryOffset);
  }
  return Image;
}

// A PE header at PeAt, behind a DOS header when PeAt is not 0.
std::vector<uint8_t> Pe32Image(uint32_t LfaNew, uint32_t PeAt, uint32_t EntryOffset,
                               size_t Length) {
  // LfaNew is what the image claims and PeAt is where the header really goes; they differ only in
  // the case whose high half is ignored.
  std::vector<uint8_t> Image(Length, 0);
  if (PeAt != 0) {
    Put16(Image, 0, EFI_IMAGE_DOS_SIGNATURE);
    if (Length >= EFI_IMAGE_DOS_LFANEW_OFFSET + 4) {
      Put32(Image, EFI_IMAGE_DOS_LFANEW_OFFSET, LfaNew);
    }
  }
  // A header that does not fit is left out rather than written past the buffer. With PeAt 0x80 it
  // needs 0xAC bytes, so a Length of 0xAB misses by one.
  if (PeAt + 0x2C <= Length) {
    Put32(Image, PeAt, EFI_IMAGE_NT_SIGNATURE);
    Put32(Image, PeAt + EFI_IMAGE_PE_ENTRY_POINT_OFFSET, EntryOffset);
  }
  return Image;
}

struct LoaderCall {
  EFI_FFS_FILE_HEADER *File;
};
// The loader is called through a plain function pointer and cannot reach the fixture, so its log
// and its answers live at file level. Only the log is cleared between tests; a test that uses the
// loader sets the status and entry itself.
std::vector<LoaderCall> LoaderCalls;
EFI_STATUS LoaderStatus = EFI_SUCCESS;
EFI_PHYSICAL_ADDRESS LoaderEntry = 0;

EFI_STATUS EFIAPI FakeLoadFile(PEI_FV_FILE_LOADER_PPI *, EFI_FFS_FILE_HEADER *File,
                               EFI_PHYSICAL_ADDRESS *ImageAddress, UINT64 *ImageSize,
                               EFI_PHYSICAL_ADDRESS *EntryPoint) {
  LoaderCalls.push_back({File});
  *ImageAddress = 0x100000;
  *ImageSize = 0x1000;
  *EntryPoint = LoaderEntry;
  return LoaderStatus;
}
PEI_FV_FILE_LOADER_PPI Loader = {FakeLoadFile};
EFI_PEI_PPI_DESCRIPTOR LoaderDescriptor = {
    EFI_PEI_PPI_DESCRIPTOR_PPI | EFI_PEI_PPI_DESCRIPTOR_TERMINATE_LIST,
    GuidPtr(gPeiFvFileLoaderPpiGuid), &Loader};

// FileWith refills Exact on every call, so a file pointer from an earlier call must not be used
// after the next one.
class EntryPoint : public testing::Test {
 protected:
  void SetUp() override { LoaderCalls.clear(); }

  // A file of one section holding Data; the file ends where the section does.
  EFI_FFS_FILE_HEADER *FileWith(UINT8 Type, const std::vector<uint8_t> &Data) {
    // A section's size counts its own 4-byte header, so an empty image still makes a section of
    // size 4.
    const uint32_t SectionSize = 4 + (uint32_t)Data.size();
    Volume.File(FILE_AT, EFI_FV_FILETYPE_PEIM, 24 + SectionSize);
    uint8_t *Body = Volume.Section(SECTION_AT, Type, SectionSize);
    std::copy(Data.begin(), Data.end(), Body);
    // Copied into a buffer that ends with the file, so reading past it is a report.
    Exact.assign(Volume.At(FILE_AT), Volume.At(FILE_AT) + 24 + SectionSize);
    return reinterpret_cast<EFI_FFS_FILE_HEADER *>(Exact.data());
  }
  uintptr_t DataOf(EFI_FFS_FILE_HEADER *File) { return reinterpret_cast<uintptr_t>(File) + 24 + 4; }
  EFI_STATUS Locate(EFI_FFS_FILE_HEADER *File, uintptr_t *Entry) {
    // Starts from a nonzero marker, so an entry of 0 after a failure proves that the function
    // cleared it.
    EFI_PEIM_ENTRY_POINT Found = reinterpret_cast<EFI_PEIM_ENTRY_POINT>(0x1234);
    EFI_STATUS Status = LocatePeimEntryPoint(Bed.Handle(), File, &Found);
    *Entry = reinterpret_cast<uintptr_t>(Found);
    return Status;
  }

  coretest::CoreTestBed Bed;
  fwvoltest::VolumeBytes Volume{0x400};
  std::vector<uint8_t> Exact;
};

TEST_F(EntryPoint, ImagesRunInPlace) {
  struct Case {
    const char *Name;
    UINT8 Type;
    std::vector<uint8_t> Image;
    uintptr_t Offset;  // of the entry point from the section's data
  };
  const Case Cases[] = {
      // The TE header stands in for StrippedSize bytes of the original headers.
      {"TE", EFI_SECTION_TE, TeImage(0x1F8, 0x340), 0x340 + 40 - 0x1F8},
      {"TE, entry before the header", EFI_SECTION_TE, TeImage(0x200, 0x100),
       (uintptr_t)(0x100 + 40 - 0x200)},
      {"PE32 behind a DOS header", EFI_SECTION_PE32, Pe32Image(0x80, 0x80, 0x1000, 0xB0), 0x1000},
      // Only the low 16 bits of e_lfanew count.
      {"PE32, e_lfanew's high half ignored", EFI_SECTION_PE32,
       Pe32Image(0x7FFF0040, 0x40, 0x220, 0x70), 0x220},
      {"PE32 without a DOS header", EFI_SECTION_PE32, Pe32Image(0, 0, 0x2A0, 0x2C), 0x2A0},
  };
  for (const Case &Case : Cases) {
    EFI_FFS_FILE_HEADER *File = FileWith(Case.Type, Case.Image);
    uintptr_t Entry;
    EXPECT_EQ(Locate(File, &Entry), EFI_SUCCESS) << Case.Name;
    // Offset may be a wrapped negative: 0x100 + 40 - 0x200 is -0xD8, and adding it to the data
    // address wraps back to 0xD8 bytes before the data. The first TE case gives 0x170.
    EXPECT_EQ(Entry, (uintptr_t)(DataOf(File) + Case.Offset)) << Case.Name;
  }
}

// Headers cut short by their section are refused, and not read past its end.
TEST_F(EntryPoint, HeadersOutsideTheirSectionAreRefused) {
  struct Case {
    const char *Name;
    UINT8 Type;
    std::vector<uint8_t> Image;
  };
  const Case Cases[] = {
      {"TE header cut short", EFI_SECTION_TE, TeImage(0, 0x100, 39)},
      {"DOS header cut short", EFI_SECTION_PE32, Pe32Image(0x40, 0x40, 0, 0x3E)},
      {"PE header past the section", EFI_SECTION_PE32, Pe32Image(0x80, 0x80, 0x10, 0xAB)},
      {"e_lfanew far past the section", EFI_SECTION_PE32, Pe32Image(0xFFFF, 0xFFFF, 0x10, 0x40)},
      {"bare PE header cut short", EFI_SECTION_PE32, Pe32Image(0, 0, 0x10, 0x2B)},
      {"empty PE32 section", EFI_SECTION_PE32, {}},
  };
  for (const Case &Case : Cases) {
    uintptr_t Entry;
    // EFI_INVALID_PARAMETER sets a damaged image apart from a file without one, which gives
    // EFI_NOT_FOUND when no loader is installed.
    EXPECT_EQ(Locate(FileWith(Case.Type, Case.Image), &Entry), EFI_INVALID_PARAMETER) << Case.Name;
    EXPECT_EQ(Entry, 0u) << Case.Name;
  }
  EXPECT_TRUE(LoaderCalls.empty());
}

TEST_F(EntryPoint, OtherFilesGoToTheFileLoader) {
  EFI_FFS_FILE_HEADER *File = FileWith(EFI_SECTION_RAW, {1, 2, 3, 4});
  uintptr_t Entry;
  EXPECT_EQ(Locate(File, &Entry), EFI_NOT_FOUND);
  EXPECT_EQ(Entry, 0u);

  ASSERT_EQ(Bed.Services()->InstallPpi(Bed.Handle(), &LoaderDescriptor), EFI_SUCCESS);
  // Only the low half of the 64-bit entry point is an address here.
  LoaderStatus = EFI_SUCCESS;
  LoaderEntry = 0x0000000500123450ull;
  EXPECT_EQ(Locate(File, &Entry), EFI_SUCCESS);
  EXPECT_EQ(Entry, 0x00123450u);

  LoaderStatus = EFI_UNSUPPORTED;
  // The fake still fills in LoaderEntry when it fails, so the zero entry shows that a failed
  // loader's output is discarded.
  EXPECT_EQ(Locate(File, &Entry), EFI_UNSUPPORTED);
  EXPECT_EQ(Entry, 0u);
  // Two calls, not three: the first lookup ran before the PPI was installed.
  ASSERT_EQ(LoaderCalls.size(), 2u);
  EXPECT_EQ(LoaderCalls[0].File, File);
}

}  // namespace
