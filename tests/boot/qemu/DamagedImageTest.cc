// Damaged copies of the real image, each with the demo consumer in the second
// volume spoilt in one way, booted in QEMU. The boot still reaches the hand-off
// (the DXE IPL comes before the consumer in that volume), and the report says
// which PEIM did not run and why, or where the file search gave up, and ends the
// run with the failure value for a PEIM left behind rather than with success.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "FirmwareVolume.h"
#include "Guids.h"
#include "Q35FlashMap.h"
#include "QemuBoot.h"
#include "boards/q35/Q35Board.h"
#include "tools/base/GuidText.h"
#include "tools/line/QemuRunner.h"

namespace {

using Bytes = std::vector<uint8_t>;

// The image starts with the second volume (it lies at the bottom of the flash).
constexpr uint32_t SecondVolumeAt = Q35_SECOND_FV_BASE - (0u - Q35_IMAGE_SIZE);
constexpr uint32_t FileHeaderSize = sizeof(EFI_FFS_FILE_HEADER);

Bytes ImageRead() {
  std::ifstream File(Q35_IMAGE_PATH, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(File), {});
}

// Where the demo consumer's file and its two sections (dependency expression,
// then TE image) lie in the image.
struct Consumer {
  uint32_t File = 0;   // image offset of the file header
  uint32_t Depex = 0;  // of the dependency section's header
  uint32_t Te = 0;     // of the TE section's header
  uint32_t Offset() const { return File - SecondVolumeAt; }
};

uint32_t Size24(const uint8_t *Bytes) { return Bytes[0] | (Bytes[1] << 8) | (Bytes[2] << 16); }

Consumer ConsumerFind(const Bytes &Image) {
  Consumer Found;
  for (uint32_t At = SecondVolumeAt; At + FileHeaderSize <= SecondVolumeAt + Q35_SECOND_FV_SIZE;
       At += 8) {
    // The name alone is not enough: the DXE IPL's name table holds it too.
    if (std::memcmp(Image.data() + At, &gQ35DemoConsumerFileGuid, sizeof(EFI_GUID)) == 0 &&
        Image[At + 0x12] == EFI_FV_FILETYPE_PEIM &&
        Image[At + FileHeaderSize + 3] == EFI_SECTION_PEI_DEPEX) {
      Found.File = At;
      break;
    }
  }
  if (Found.File == 0) {
    ADD_FAILURE() << "no demo consumer in the second volume";
    return Found;
  }
  Found.Depex = Found.File + FileHeaderSize;
  EXPECT_EQ(Image[Found.Depex + 3], EFI_SECTION_PEI_DEPEX);
  Found.Te = Found.Depex + ((Size24(&Image[Found.Depex]) + 3) & ~3u);
  EXPECT_EQ(Image[Found.Te + 3], EFI_SECTION_TE);
  return Found;
}

struct Damage {
  const char *Name;
  std::function<void(Bytes &, const Consumer &)> Apply;
  // The report's reason for the consumer, or empty when the file search stops at
  // its header, so that the core never meets it.
  std::string Reason;
  std::string Missing = {};  // the missing PPIs the report names, for an unmet dependency
};

TEST(QemuDamagedImage, TheReportNamesThePeimLeftBehindAndWhy) {
  const Bytes Image = ImageRead();
  ASSERT_EQ(Image.size(), Q35_IMAGE_SIZE);
  const Consumer Where = ConsumerFind(Image);
  ASSERT_NE(Where.File, 0u);
  // The consumer's expression: PUSH demo PPI, PUSH memory discovered, AND, END.
  const uint32_t DepexEnd = Where.Depex + Size24(&Image[Where.Depex]);
  ASSERT_EQ(Image[DepexEnd - 1], EFI_DEP_END);
  ASSERT_EQ(Image[DepexEnd - 2], EFI_DEP_AND);

  const Damage Damages[] = {
      {"a damaged file header", [](Bytes &I, const Consumer &C) { I[C.File + 0x12] ^= 0x80; }, ""},
      {"a dependency expression without END",
       [&](Bytes &I, const Consumer &) { I[DepexEnd - 1] = EFI_DEP_TRUE; },
       "dependency-expression-invalid"},
      {"an unknown opcode in the dependency expression",
       [&](Bytes &I, const Consumer &) { I[DepexEnd - 2] = 0x0A; },
       "dependency-expression-invalid"},
      {"a dependency on a PPI nobody installs",
       [](Bytes &I, const Consumer &C) {
         std::memcpy(&I[C.Depex + 4 + 1], &gPeiFvFileLoaderPpiGuid, sizeof(EFI_GUID));
       },
       "dependency-not-met",
       peihost::GuidFormat(gPeiFvFileLoaderPpiGuid) + "(gPeiFvFileLoaderPpiGuid)"},
      {"a TE section that overruns its file",
       [](Bytes &I, const Consumer &C) {
         const uint32_t Past = Size24(&I[C.File + 0x14]) - (C.Te - C.File) + 0x100;
         I[C.Te] = (uint8_t)Past;
         I[C.Te + 1] = (uint8_t)(Past >> 8);
         I[C.Te + 2] = (uint8_t)(Past >> 16);
       },
       "image-damaged"},
  };
  const std::string Path = (std::filesystem::path(testing::TempDir()) / "q35-damaged.fd").string();
  const std::string ConsumerName = peihost::GuidFormat(gQ35DemoConsumerFileGuid) + "(DemoConsumer)";
  for (const Damage &Case : Damages) {
    SCOPED_TRACE(Case.Name);
    Bytes Copy = Image;
    Case.Apply(Copy, Where);
    std::ofstream(Path, std::ios::binary).write((const char *)Copy.data(), Copy.size());

    const BootCapture Boot = QemuBootImage(Path);
    std::filesystem::remove(Path);
    ASSERT_TRUE(Boot.Report.Started) << Boot.Serial;
    EXPECT_EQ(Boot.ExitStatus, peihost::QemuDebugExitStatus(DXE_IPL_EXIT_PEIMS_NOT_RUN))
        << Boot.Serial;
    EXPECT_EQ(Boot.Report.EndLine, "end of hand-off report: status=0x16");
    EXPECT_TRUE(Boot.Report.Malformed.empty()) << Boot.Report.Malformed.front();
    const auto Volumes = Boot.Report.All("volume");
    ASSERT_EQ(Volumes.size(), 2u) << Boot.Serial;
    EXPECT_EQ(Volumes[0]->Field("search"), "complete");
    const auto NotRun = Boot.Report.All("not-run");
    if (Case.Reason.empty()) {
      EXPECT_EQ(Volumes[1]->Field("search"), "ended-early");
      EXPECT_EQ(Volumes[1]->Field("reason"), "file-header-checksum-fails");
      EXPECT_EQ(Volumes[1]->Hex("search-end"), Where.Offset());
      EXPECT_TRUE(NotRun.empty());
      continue;
    }
    EXPECT_EQ(Volumes[1]->Field("search"), "complete");
    ASSERT_EQ(NotRun.size(), 1u) << Boot.Serial;
    EXPECT_EQ(NotRun[0]->Field("file"), ConsumerName);
    EXPECT_EQ(NotRun[0]->Hex("volume"), Q35_SECOND_FV_BASE);
    EXPECT_EQ(NotRun[0]->Hex("offset"), Where.Offset());
    EXPECT_EQ(NotRun[0]->Field("reason"), Case.Reason);
    EXPECT_EQ(NotRun[0]->Field("missing"), Case.Missing);
    EXPECT_EQ(Boot.Report.All("dispatch")[0]->Field("not-run"), "1");
  }
}

}  // namespace
