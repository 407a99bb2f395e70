// The real image on q35 machines of several memory sizes and processor models:
// each boot reaches the hand-off with the top of memory QEMU gave below 4 GiB, or,
// with too little memory, ends at MemoryInit's dead end after its assertion.
#include <gtest/gtest.h>

#include <algorithm>
#include <regex>
#include <string>

#include "QemuBoot.h"
#include "boards/q35/Q35Board.h"
#include "tools/line/QemuRunner.h"

namespace {

struct MachineMemory {
  const char *Size;              // QEMU's -m
  unsigned long long MemoryTop;  // the hand-off table's, 0 for the dead end
};

// From 2816 MiB on q35 keeps 2 GiB below 4 GiB: -m 3G gives a top of 2 GiB.
constexpr MachineMemory Memories[] = {
    {"16M", 0}, {"20M", 20ull << 20}, {"64M", 64ull << 20}, {"1G", 1ull << 30}, {"3G", 2ull << 30},
};
const char *const CpuModels[] = {"qemu32", "pentium3", "max"};

class QemuMachines : public ::testing::TestWithParam<std::tuple<MachineMemory, const char *>> {};

TEST_P(QemuMachines, BootReachesTheHandOffWithTheMemoryTop) {
  const auto &[Memory, Cpu] = GetParam();
  const BootCapture Boot = QemuBootImage(Q35_IMAGE_PATH, {"-m", Memory.Size, "-cpu", Cpu});
  if (Memory.MemoryTop == 0) {
    EXPECT_EQ(Boot.ExitStatus, peihost::QemuDebugExitStatus(MEMORY_INIT_EXIT_TOO_LITTLE))
        << Boot.Serial;
    const auto Lines = SerialLines(Boot.Serial);
    const auto Said =
        std::find(Lines.begin(), Lines.end(),
                  "MemoryInit: 0 KiB of memory above 16 MiB, at least 1024 KiB needed");
    ASSERT_NE(Said, Lines.end()) << Boot.Serial;
    // The failed check, reported as an assertion through the agent just before.
    ASSERT_NE(Said, Lines.begin());
    EXPECT_TRUE(std::regex_match(
        *(Said - 1),
        std::regex(
            "ASSERT: boards/q35/MemoryInit/MemoryInit \\+[0-9]+: Length >= MEMORY_INIT_MINIMUM")))
        << Boot.Serial;
    EXPECT_FALSE(Boot.Report.Started);
    return;
  }
  EXPECT_EQ(Boot.ExitStatus, peihost::QemuDebugExitStatus(DXE_IPL_EXIT_SUCCESS)) << Boot.Serial;
  ASSERT_TRUE(Boot.Report.Started) << Boot.Serial;
  EXPECT_EQ(Boot.Report.EndLine, "end of hand-off report: status=0x10");
  const auto Hobs = Boot.Report.All("hob");
  ASSERT_FALSE(Hobs.empty());
  EXPECT_EQ(Hobs.front()->Hex("memory-top"), Memory.MemoryTop);
}

INSTANTIATE_TEST_SUITE_P(Table, QemuMachines,
                         ::testing::Combine(::testing::ValuesIn(Memories),
                                            ::testing::ValuesIn(CpuModels)),
                         [](const auto &Info) {
                           return std::string("m") + std::get<0>(Info.param).Size + "_" +
                                  std::get<1>(Info.param);
                         });

}  // namespace
