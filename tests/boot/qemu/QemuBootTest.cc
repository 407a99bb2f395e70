// The real image in QEMU's q35 machine, from the reset vector to the stand-in
// DXE IPL: one boot, read on the serial line, then checks on what it printed.
#include <gtest/gtest.h>

#include <regex>
#include <set>
#include <string>
#include <vector>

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
    ASSERT_TRUE(Boot.Report.Started)
        << "no hand-off report on the serial line (QEMU exit status " << Boot.ExitStatus << "):\n"
        << Boot.Serial;
  }
};

std::string FileGuidText(const EFI_GUID &Guid) { return peihost::GuidFormat(Guid); }

constexpr unsigned long long PageSize = 0x1000;
constexpr unsigned long long HobHeaderSize = 8;

// The "PEIM" record of a board file, or null when it has none.
const ReportLine *PeimRecord(const EFI_GUID &File) {
  for (const ReportLine *Perf : Boot.Report.All("perf")) {
    if (Perf->Field("token") == "PEIM" && Perf->Field("file").rfind(FileGuidText(File), 0) == 0) {
      return Perf;
    }
  }
  return nullptr;
}

// What the demo consumer printed before the report: where it found the demo PPI
// after the move, and what it took.
struct DemoConsumerLine {
  bool Found = false;
  unsigned long long Descriptor = 0, Guid = 0, Interface = 0, Pages = 0, Pool = 0;
};

DemoConsumerLine DemoConsumerFindings() {
  const std::regex Pattern(
      "demo-consumer descriptor=0x([0-9A-F]{8}) guid=0x([0-9A-F]{8}) interface=0x([0-9A-F]{8}) "
      "pages=0x([0-9A-F]{16}) pool=0x([0-9A-F]{8})");
  DemoConsumerLine Line;
  for (const std::string &Text : Boot.Report.BeforeReport) {
    std::smatch Match;
    if (!std::regex_match(Text, Match, Pattern)) {
      continue;
    }
    EXPECT_FALSE(Line.Found) << "a second demo-consumer line: " << Text;
    Line = {true,
            std::stoull(Match[1], nullptr, 16),
            std::stoull(Match[2], nullptr, 16),
            std::stoull(Match[3], nullptr, 16),
            std::stoull(Match[4], nullptr, 16),
            std::stoull(Match[5], nullptr, 16)};
  }
  return Line;
}

// The list's start, from the report's first line.
unsigned long long HobListAddress() {
  std::smatch Match;
  const std::regex Start("hand-off report: hob-list=0x([0-9A-F]{8})");
  if (!std::regex_match(Boot.Report.StartLine, Match, Start)) {
    ADD_FAILURE() << "no list address in '" << Boot.Report.StartLine << "'";
    return 0;
  }
  return std::stoull(Match[1], nullptr, 16);
}

// True when [Address, Address + Size) lies inside the data of one pool HOB of the
// list; each HOB's address is the list's start plus the lengths before it.
bool InsidePoolHob(unsigned long long Address, unsigned long long Size) {
  unsigned long long Hob = HobListAddress();
  for (const ReportLine *Line : Boot.Report.All("hob")) {
    const unsigned long long Length = Line->Hex("hob-length");
    if (Line->Has("memory-pool") && Address >= Hob + HobHeaderSize &&
        Address + Size <= Hob + Length) {
      return true;
    }
    Hob += Length;
  }
  return false;
}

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

// The dispatcher's record: both volumes searched to their end, every PEIM file run.
TEST_F(QemuBoot, NoPeimWasLeftBehind) {
  const auto Dispatch = Boot.Report.All("dispatch");
  ASSERT_EQ(Dispatch.size(), 1u) << Boot.Serial;
  EXPECT_EQ(Dispatch[0]->Field("files"), "6");
  EXPECT_EQ(Dispatch[0]->Field("not-run"), "0");
  EXPECT_EQ(Dispatch[0]->Field("volumes"), "2");
  EXPECT_EQ(Dispatch[0]->Hex("migration-status"), 0u);
  const auto Volumes = Boot.Report.All("volume");
  ASSERT_EQ(Volumes.size(), 2u);
  EXPECT_EQ(Volumes[0]->Hex("base"), Q35_BOOT_FV_BASE);
  EXPECT_EQ(Volumes[1]->Hex("base"), Q35_SECOND_FV_BASE);
  for (const ReportLine *Volume : Volumes) {
    EXPECT_EQ(Volume->Field("search"), "complete") << Volume->Hex("base");
  }
  EXPECT_TRUE(Boot.Report.All("not-run").empty());
}

TEST_F(QemuBoot, EveryPeimOfBothVolumesHasAClosedPerformanceRecord) {
  const EFI_GUID *Peims[] = {&gQ35FindFvFileGuid,       &gQ35ResetFileGuid,
                             &gQ35DemoProducerFileGuid, &gQ35MemoryInitFileGuid,
                             &gQ35DemoConsumerFileGuid, &gQ35DxeIplFileGuid};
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

// The producer built the demo PPI in pool before memory; the consumer found it
// after the move. Every part of it, and the consumer's own pool block, must lie in
// a pool HOB of the list the core handed over, in permanent memory.
TEST_F(QemuBoot, DemoPpiAndPoolLieInPoolHobsOfThePermanentList) {
  const DemoConsumerLine Demo = DemoConsumerFindings();
  ASSERT_TRUE(Demo.Found) << Boot.Serial;
  const ReportLine &HandOff = *Boot.Report.All("hob").front();
  EXPECT_GE(HobListAddress(), HandOff.Hex("memory-bottom"));

  int Pools = 0;
  for (const ReportLine *Hob : Boot.Report.All("hob")) {
    if (Hob->Has("memory-pool")) {
      Pools++;
      EXPECT_EQ(Hob->Hex("size"), Hob->Hex("hob-length") - HobHeaderSize);
    }
  }
  EXPECT_GE(Pools, 1);
  EXPECT_TRUE(InsidePoolHob(Demo.Descriptor, 12)) << "descriptor";
  EXPECT_TRUE(InsidePoolHob(Demo.Guid, 16)) << "GUID";
  EXPECT_TRUE(InsidePoolHob(Demo.Interface, 32)) << "interface";
  EXPECT_TRUE(InsidePoolHob(Demo.Pool, 0x100)) << "consumer's pool block";
}

TEST_F(QemuBoot, DemoPagesHaveOneUnnamedBootServicesDataAllocationHob) {
  const DemoConsumerLine Demo = DemoConsumerFindings();
  ASSERT_TRUE(Demo.Found) << Boot.Serial;
  const ReportLine &HandOff = *Boot.Report.All("hob").front();
  std::vector<const ReportLine *> Unnamed;
  for (const ReportLine *Hob : Boot.Report.All("hob")) {
    if (Hob->Has("memory-allocation") &&
        Hob->Field("name") == "00000000-0000-0000-0000-000000000000") {
      Unnamed.push_back(Hob);
    }
  }
  ASSERT_EQ(Unnamed.size(), 1u);
  const ReportLine &Pages = *Unnamed[0];
  EXPECT_EQ(Pages.Hex("base"), Demo.Pages);
  EXPECT_EQ(Pages.Hex("base") % PageSize, 0u);
  // Two pages, and at most the slack below a page that aligning the free top folds in.
  EXPECT_GE(Pages.Hex("length"), 2 * PageSize);
  EXPECT_LT(Pages.Hex("length"), 3 * PageSize);
  EXPECT_EQ(Pages.Field("memory-type"), "4");
  EXPECT_GE(Pages.Hex("base"), HandOff.Hex("memory-bottom"));
  EXPECT_LE(Pages.Hex("base") + Pages.Hex("length"), HandOff.Hex("memory-top"));
  // Taken from the top of the free gap, which now ends below them.
  EXPECT_GE(Pages.Hex("base"), HandOff.Hex("free-top"));
}

// The consumer's depex holds the demo PPI and permanent memory, so its record
// starts after the producer's and the memory PEIM's have ended.
TEST_F(QemuBoot, DemoConsumerRanAfterTheProducerAndTheMemory) {
  const ReportLine *Producer = PeimRecord(gQ35DemoProducerFileGuid);
  const ReportLine *Memory = PeimRecord(gQ35MemoryInitFileGuid);
  const ReportLine *Consumer = PeimRecord(gQ35DemoConsumerFileGuid);
  ASSERT_TRUE(Producer && Memory && Consumer) << Boot.Serial;
  EXPECT_LT(Producer->Hex("start"), Memory->Hex("start"));
  EXPECT_GT(Consumer->Hex("start"), Producer->Hex("end"));
  EXPECT_GT(Consumer->Hex("start"), Memory->Hex("end"));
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

// The breakpoint went through the agent's entry stubs, whose pushes built the
// saved-context record the dispatcher printed: the fields land where the layout
// puts them, with the values a flat protected-mode boot has.
TEST_F(QemuBoot, BreakpointRecordHasTheSavedContextLayout) {
  const std::regex Saved(
      "Saved CS ([0-9A-F]{4}) DS ([0-9A-F]{4}) SS ([0-9A-F]{4}) EFL ([0-9A-F]{8}) "
      "CR0 ([0-9A-F]{8}) IDT ([0-9A-F]{8})/([0-9A-F]{4}) ESP ([0-9A-F]{8})");
  int Records = 0;
  for (const std::string &Line : Boot.Report.BeforeReport) {
    std::smatch Match;
    if (!std::regex_match(Line, Match, Saved)) {
      continue;
    }
    Records++;
    const auto Hex = [&Match](int Index) { return std::stoul(Match[Index], nullptr, 16); };
    EXPECT_EQ(Hex(1), 0x10u) << Line;
    EXPECT_EQ(Hex(2), 0x18u) << Line;
    EXPECT_EQ(Hex(3), 0x18u) << Line;
    EXPECT_EQ(Hex(4) & 0x102, 0x2u) << "reserved bit 1 set, TF clear: " << Line;
    EXPECT_EQ(Hex(5) & 1, 1u) << "protected mode: " << Line;
    EXPECT_EQ(Hex(7), 34u * 8 - 1) << Line;
    // The table and the interrupted stack both live in temporary memory.
    for (int Index : {6, 8}) {
      EXPECT_GE(Hex(Index), PEI_TEMP_RAM_BASE) << Line;
      EXPECT_LT(Hex(Index), PEI_TEMP_RAM_BASE + PEI_TEMP_RAM_SIZE) << Line;
    }
  }
  EXPECT_EQ(Records, 1) << Boot.Serial;
}

}  // namespace
