// The real image on q35 machines of several memory sizes and processor models:
// each boot reaches the hand-off with the top of memory QEMU gave below 4 GiB, or,
// with too little memory, ends at MemoryInit's dead end after its assertion. The
// reset vector has turned SSE on where the model has it (and left it off on one
// without, whose block moves keep to MMX), as the first stop's register dump
// shows.
#include <gtest/gtest.h>

#include <algorithm>
#include <regex>
#include <string>

#include "QemuBoot.h"
#include "boards/q35/Q35Board.h"
#include "platform/usermode/ProcessorSse.h"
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
struct CpuModel {
  const char *Name;  // QEMU's -cpu
  bool Sse;          // CPUID leaf 1 reports FXSR and SSE
};
constexpr CpuModel CpuModels[] = {
    {"qemu32", true}, {"pentium3", true}, {"pentium2", false}, {"max", true}};

// A control register from the console's register dump ("CR4 = 0x00000600").
unsigned long DumpedRegister(const std::string &Serial, const std::string &Name) {
  std::smatch Found;
  if (!std::regex_search(Serial, Found, std::regex(Name + " = 0x([0-9a-f]{8})"))) {
    return ~0ul;
  }
  return std::stoul(Found[1], nullptr, 16);
}

class QemuMachines : public ::testing::TestWithParam<std::tuple<MachineMemory, CpuModel>> {};

TEST_P(QemuMachines, BootReachesTheHandOffWithTheMemoryTop) {
  const auto &[Memory, Cpu] = GetParam();
  const BootCapture Boot = QemuBootImage(Q35_IMAGE_PATH, {"-m", Memory.Size, "-cpu", Cpu.Name});
  const unsigned long Cr0 = DumpedRegister(Boot.Serial, "CR0");
  const unsigned long Cr4 = DumpedRegister(Boot.Serial, "CR4");
  ASSERT_NE(Cr4, ~0ul) << Boot.Serial;
  const unsigned long SseOn = PROCESSOR_CR4_OSFXSR | PROCESSOR_CR4_OSXMMEXCPT;
  EXPECT_EQ(Cr4 & SseOn, Cpu.Sse ? SseOn : 0) << "CR4 " << std::hex << Cr4;
  if (Cpu.Sse) {
    EXPECT_EQ(Cr0 & (PROCESSOR_CR0_MP | PROCESSOR_CR0_EM), PROCESSOR_CR0_MP)
        << "CR0 " << std::hex << Cr0;
  }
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
                                  std::get<1>(Info.param).Name;
                         });

}  // namespace
