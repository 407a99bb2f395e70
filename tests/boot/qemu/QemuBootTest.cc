// The real image in QEMU's q35 machine, from the reset vector to the stand-in
// DXE IPL: one boot, read on the serial line, then checks on what it printed.
#include <gtest/gtest.h>

#include <regex>
#include <set>
#include <string>

#include "Q35FlashMap.h"
#include "QemuBoot.h"
#include "tools/lib/GuidText.h"

namespace {

BootCapture Boot;

// QEMU exits with (value << 1) | 1 for a value written to the isa-debug-exit port;
// the DXE IPL stand-in writes 0x10 when the hand-off was sound.
constexpr int SoundHandOffExitStatus = 33;
// What the reference command line gives the guest (-m 256M).
constexpr unsigned long long GuestMemoryTop = 256ull << 20;

class QemuBoot : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (!Boot.Ran) {
      Boot = QemuBootImage();
    }
  }
  void SetUp() override {
    ASSERT_TRUE(Boot.Ran);
    ASSERT_TRUE(Boot.Report.Started) << "no hand-off report on the serial line (QEMU exit status "
                                     << Boot.ExitStatus << "):\n" << Boot.Serial;
  }
};

std::string FileGuidText(const EFI_GUID &Guid) { return peihost::GuidFormat(Guid); }

TEST_F(QemuBoot, EndsThroughTheDxeIplWithASoundReport) {
  EXPECT_EQ(Boot.ExitStatus, SoundHandOffExitStatus) << Boot.Serial;
  EXPECT_EQ(Boot.Report.EndLine, "end of hand-off report: status=0x10");
  EXPECT_TRUE(Boot.Report.Malformed.empty()) << Boot.Report.Malformed.front();
}

TEST_F(QemuBoot, ReportIsWellFormed) {
  const auto Hobs = Boot.Report.All("hob");
  ASSERT_GE(Hobs.size(), 2u);
  for (size_t Index = 0; Index < Hobs.size(); Index++) {
    EXPECT_EQ(Hobs[Index]->Index, Index);
    Hobs[Index]->Hex("type");
    EXPECT_EQ(Hobs[Index]->Hex("hob-length") % 8, 0u);
  }
  EXPECT_TRUE(Hobs.front()->Has("handoff"));
  EXPECT_TRUE(Hobs.back()->Has("end-of-list"));
  EXPECT_EQ(Hobs.back()->Hex("type"), 0xFFFFu);

  const auto Perf = Boot.Report.All("perf");
  for (size_t Index = 0; Index < Perf.size(); Index++) {
    EXPECT_EQ(Perf[Index]->Index, Index);
  }
  EXPECT_EQ(Boot.Report.All("tsc").size(), 1u);
  const auto BootMode = Boot.Report.All("boot-mode");
  ASSERT_EQ(BootMode.size(), 1u);
  EXPECT_EQ(BootMode[0]->Hex("value"), 0u);
}

TEST_F(QemuBoot, HandOffTableDescribesThePermanentMemory) {
  const ReportLine &HandOff = *Boot.Report.All("hob").front();
  EXPECT_EQ(HandOff.Field("version"), "9");
  EXPECT_EQ(HandOff.Hex("memory-bottom"), Q35_PERMANENT_MEMORY_BASE);
  EXPECT_EQ(HandOff.Hex("memory-top"), GuestMemoryTop);
  EXPECT_EQ(HandOff.Hex("free-bottom"), HandOff.Hex("end-of-list") + 8);
  EXPECT_LE(HandOff.Hex("free-bottom"), HandOff.Hex("free-top"));
}

TEST_F(QemuBoot, StackAndAllocationHobs) {
  const ReportLine &HandOff = *Boot.Report.All("hob").front();
  int Stacks = 0;
  for (const ReportLine *Hob : Boot.Report.All("hob")) {
    if (!Hob->Has("memory-allocation")) {
      continue;
    }
    EXPECT_EQ(Hob->Hex("hob-length"), 0x30u);
    EXPECT_GE(Hob->Hex("base"), HandOff.Hex("memory-bottom"));
    EXPECT_LE(Hob->Hex("base") + Hob->Hex("length"), HandOff.Hex("memory-top"));
    if (Hob->Field("name").rfind("4ED4BF27-4092-42E9-807D-527B1D00C9BD", 0) == 0) {
      Stacks++;
      EXPECT_EQ(Hob->Field("memory-type"), "7");
      // The whole stack region at the base of permanent memory: 128 KiB, the
      // interim agent having taken none of it.
      EXPECT_EQ(Hob->Hex("base"), Q35_PERMANENT_MEMORY_BASE);
      EXPECT_EQ(Hob->Hex("length"), 0x20000u);
    }
  }
  EXPECT_EQ(Stacks, 1);
}

TEST_F(QemuBoot, CoreGuidHobsWithoutAgentContextOrBusRatio) {
  std::multiset<std::string> Names;
  for (const ReportLine *Hob : Boot.Report.All("hob")) {
    if (Hob->Has("guid-extension")) {
      const std::string Name = Hob->Field("name");
      Names.insert(Name.substr(0, 36));
      if (Hob->Has("private-data-copy")) {
        EXPECT_EQ(Hob->Hex("signature"), 0x43696550u);  // "PeiC"
        EXPECT_GT(Hob->Hex("size"), 0u);
      }
    }
  }
  EXPECT_EQ(Names.count("D641A0F5-CB7C-4846-A380-1D01B4D9E3B9"), 1u) << "private-data copy";
  EXPECT_EQ(Names.count("10F432DE-DEEC-4631-80CD-47F65D8F80BB"), 1u) << "performance table";
  // The interim agent moves nothing, so the core publishes no agent block.
  EXPECT_EQ(Names.count("0967A8B4-0093-4756-B675-8B1B7E796A67"), 0u) << "agent context";
  // The bus ratio reads 0 under QEMU: the core asserts and records nothing.
  EXPECT_EQ(Names.count("A734B117-29CA-4E8D-9CF1-0A8D5E3EBABC"), 0u) << "bus ratio";
}

TEST_F(QemuBoot, EveryPeimOfBothVolumesHasAClosedPerformanceRecord) {
  const EFI_GUID *Peims[] = {&gQ35FindFvFileGuid, &gQ35ResetFileGuid, &gQ35MemoryInitFileGuid,
                             &gQ35DxeIplFileGuid};
  const std::regex Duration("[0-9]+");
  for (const EFI_GUID *Peim : Peims) {
    const std::string Guid = FileGuidText(*Peim);
    int Records = 0;
    for (const ReportLine *Perf : Boot.Report.All("perf")) {
      if (Perf->Field("token") == "PEIM" && Perf->Field("file").rfind(Guid, 0) == 0) {
        Records++;
        EXPECT_TRUE(std::regex_match(Perf->Field("duration-us"), Duration)) << Guid;
        EXPECT_LE(Perf->Hex("start"), Perf->Hex("end"));
      }
    }
    EXPECT_EQ(Records, 1) << Guid;
  }
  // The core's own phases are all closed by the time of the hand-off.
  for (const char *Token : {"PreMem", "Serial", "PostMem", "DisMem"}) {
    bool Found = false;
    for (const ReportLine *Perf : Boot.Report.All("perf")) {
      if (Perf->Field("token") == Token) {
        Found = true;
        EXPECT_TRUE(std::regex_match(Perf->Field("duration-us"), Duration)) << Token;
      }
    }
    EXPECT_TRUE(Found) << Token;
  }
}

TEST_F(QemuBoot, BusRatioAssertionBreaksOnceAndTheBootCarriesOn) {
  const std::regex Breakpoint("Interrupt 03 at EIP ([0-9A-F]{8})");
  int Breakpoints = 0;
  for (const std::string &Line : Boot.Report.BeforeReport) {
    std::smatch Match;
    if (std::regex_match(Line, Match, Breakpoint)) {
      Breakpoints++;
      // The core asserted: the breakpoint returns into the boot volume.
      EXPECT_GE(std::stoul(Match[1], nullptr, 16), Q35_BOOT_FV_BASE);
    }
    EXPECT_EQ(Line.find("halted"), std::string::npos) << Line;
  }
  EXPECT_EQ(Breakpoints, 1) << Boot.Serial;
}

}  // namespace
