// Every dead end of the real image says so on COM1 and ends the QEMU run at once
// with its own value: images with a file taken out of the layout or a few bytes
// damaged, each booted with the reference command line.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <string>

#include "Foundation/Library/FwVol/FwVolRules.h"
#include "ImageEdit.h"
#include "Q35FlashMap.h"
#include "QemuBoot.h"
#include "boards/q35/Q35Board.h"
#include "tools/base/FileIo.h"
#include "tools/image/flash/FlashImage.h"
#include "tools/image/flash/Layout.h"
#include "tools/line/QemuRunner.h"

namespace {

// Bytes the core's walk no longer accepts: the header checksum fails.
Bytes CoreHeaderDamaged() {
  Bytes Image = BuiltImage();
  if (EFI_FFS_FILE_HEADER *Core = FileIn(Image, Q35_BOOT_FV_BASE, gQ35PeiCoreFileGuid)) {
    Core->Name.Data1 ^= 1;
  }
  return Image;
}

// A boot volume whose length reaches 64 KiB past 4 GiB: a volume the core refuses.
Bytes BootVolumePastFourGigabytes() {
  Bytes Image = BuiltImage();
  reinterpret_cast<EFI_FIRMWARE_VOLUME_HEADER *>(At(Image, Q35_BOOT_FV_BASE))->FvLength += 0x10000;
  return Image;
}

struct DeadEnd {
  const char *Name;
  std::function<Bytes()> Make;
  uint8_t Value;
  // The line before the dead end's own, when the dead end has more to say.
  std::function<std::string()> LineBefore;
};

const DeadEnd DeadEnds[] = {
    {"CoreRemoved", [] { return ImageWithout("PeiCore"); }, RESET_VECTOR_EXIT_NO_PEI_CORE, nullptr},
    {"CoreHeaderDamaged", CoreHeaderDamaged, RESET_VECTOR_EXIT_NO_PEI_CORE, nullptr},
    {"BootVolumePastFourGigabytes", BootVolumePastFourGigabytes, RESET_VECTOR_EXIT_BAD_BOOT_VOLUME,
     nullptr},
    // Without memory the first pass ends: no DXE IPL runs before memory, and the
    // core comes back to the reset vector.
    {"NoMemoryInit", [] { return ImageWithout("MemoryInit"); }, RESET_VECTOR_EXIT_CORE_RETURNED,
     nullptr},
    {"NoDxeIpl", [] { return ImageWithout("DxeIpl"); }, CORE_EXIT_NO_HAND_OFF, nullptr},
};

std::string ImagePath(const char *Name) {
  return testing::TempDir() + "/q35-dead-end-" + Name + "-" + std::to_string(getpid()) + ".fd";
}

class QemuDeadEnds : public ::testing::TestWithParam<DeadEnd> {};

TEST_P(QemuDeadEnds, SaysWhichOnComOneAndEndsTheRunWithItsValue) {
  const DeadEnd &Case = GetParam();
  const std::string Path = ImagePath(Case.Name);
  peihost::FileWrite(Path, Case.Make());
  const BootCapture Boot = QemuBootImage(Path);
  std::remove(Path.c_str());

  EXPECT_EQ(Boot.ExitStatus, peihost::QemuDebugExitStatus(Case.Value)) << Boot.Serial;
  const std::vector<std::string> Lines = SerialLines(Boot.Serial);
  ASSERT_FALSE(Lines.empty()) << "nothing on COM1";
  char Expected[160];
  std::snprintf(Expected, sizeof(Expected), "dead end 0x%02X: %s", Case.Value,
                BoardDebugExitText(Case.Value));
  EXPECT_EQ(Lines.back(), Expected) << Boot.Serial;
  if (Case.LineBefore) {
    ASSERT_GE(Lines.size(), 2u);
    EXPECT_EQ(Lines[Lines.size() - 2], Case.LineBefore()) << Boot.Serial;
  }
  EXPECT_FALSE(Boot.Report.Started) << "no hand-off report after a dead end";
}

INSTANTIATE_TEST_SUITE_P(Images, QemuDeadEnds, ::testing::ValuesIn(DeadEnds),
                         [](const auto &Info) { return std::string(Info.param.Name); });

// peihost run names the dead end in words from the value QEMU exits with.
TEST(QemuDeadEndsPeihostRun, NamesTheDeadEnd) {
  const std::string Path = ImagePath("PeihostRun");
  peihost::FileWrite(Path, ImageWithout("PeiCore"));
  const std::string Command =
      std::string(PEIHOST_PATH) + " run --no-build --image " + Path + " </dev/null 2>&1";
  std::string Output;
  if (FILE *Pipe = popen(Command.c_str(), "r")) {
    char Chunk[256];
    for (size_t Got; (Got = std::fread(Chunk, 1, sizeof(Chunk), Pipe)) > 0;) {
      Output.append(Chunk, Got);
    }
    EXPECT_EQ(WEXITSTATUS(pclose(Pipe)), 1) << Output;
  }
  std::remove(Path.c_str());
  EXPECT_NE(Output.find("peihost run: the firmware ended the run with failure value 0x31: no PEI "
                        "core in the boot volume\n"),
            std::string::npos)
      << Output;
}

}  // namespace
