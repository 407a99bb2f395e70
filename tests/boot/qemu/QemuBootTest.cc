// The real image in QEMU's q35 machine, from the reset vector to the stand-in
// DXE IPL: one boot, read on the serial line, then checks on what it printed.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "DebugAgentContext.h"
#include "Q35FlashMap.h"
#include "QemuBoot.h"
#include "RomVersionBannerText.h"
#include "tools/base/GuidText.h"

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
  // The counter's rate as the report measured it: under TCG the time-stamp counter
  // is the host's, which runs at some hundreds of MHz to a few GHz.
  const auto Tsc = Boot.Report.All("tsc");
  ASSERT_EQ(Tsc.size(), 1u);
  const unsigned long TicksPerMillisecond = std::stoul(Tsc[0]->Field("ticks-per-ms"));
  EXPECT_GE(TicksPerMillisecond, 100'000u);
  EXPECT_LE(TicksPerMillisecond, 10'000'000u);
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
      // agent's block inside it at its top.
      EXPECT_EQ(Hob->Hex("base"), Q35_PERMANENT_MEMORY_BASE);
      EXPECT_EQ(Hob->Hex("length"), 0x20000u);
    }
  }
  EXPECT_EQ(Stacks, 1);
}

TEST_F(QemuBoot, CoreGuidHobsWithTheAgentContextButNoBusRatio) {
  std::multiset<std::string> Names;
  for (const ReportLine *Hob : Boot.Report.All("hob")) {
    if (Hob->Has("guid-extension")) {
      const std::string Name = Hob->Field("name");
      Names.insert(Name.substr(0, 36));
      if (Hob->Has("agent-context")) {
        // Just below the new stack's top, less 16.
        EXPECT_EQ(Hob->Hex("agent-context"),
                  Q35_PERMANENT_MEMORY_BASE + 0x20000u - 16 - DEBUG_AGENT_BLOCK_SIZE);
      }
      if (Hob->Has("private-data-copy")) {
        EXPECT_EQ(Hob->Hex("signature"), 0x43696550u);  // "PeiC"
        EXPECT_GT(Hob->Hex("size"), 0u);
      }
    }
  }
  EXPECT_EQ(Names.count("D641A0F5-CB7C-4846-A380-1D01B4D9E3B9"), 1u) << "private-data copy";
  EXPECT_EQ(Names.count("10F432DE-DEEC-4631-80CD-47F65D8F80BB"), 1u) << "performance table";
  // The agent moved its block into permanent memory and the core published it.
  EXPECT_EQ(Names.count("0967A8B4-0093-4756-B675-8B1B7E796A67"), 1u) << "agent context";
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

// The board's modules print through the agent's INT 0x21: the demo producer a
// debug message in the formatting engine's language (a CR before its LF) and a
// debug code whose record the agent formats, the DXE IPL stand-in its hand-off in
// the console's print language (lower-case digits, no CR); each once, in the
// order the modules ran.
TEST_F(QemuBoot, BoardModulesPrintThroughTheAgent) {
  const std::regex Built(
      "demo-producer: PPI 1FF037C4-8706-4FBB-8343-B88F462CFA6F built in temporary memory: "
      "descriptor 0x([0-9A-F]{8}), interface 0x([0-9A-F]{8})\r");
  // The lines as sent, each with its CR where the text has one.
  std::vector<std::string> Lines;
  std::istringstream Stream(Boot.Serial);
  for (std::string Line; std::getline(Stream, Line);) {
    Lines.push_back(Line);
  }
  char HandOff[64];
  std::snprintf(HandOff, sizeof(HandOff), "dxe-ipl: hand-off with the HOB list at 0x%08llx",
                HobListAddress());
  std::vector<size_t> Messages, Records, HandOffs;
  for (size_t Index = 0; Index < Lines.size(); Index++) {
    std::smatch Match;
    if (std::regex_match(Lines[Index], Match, Built)) {
      Messages.push_back(Index);
      for (int Address : {1, 2}) {
        const unsigned long Value = std::stoul(Match[Address], nullptr, 16);
        EXPECT_GE(Value, PEI_TEMP_RAM_BASE) << Lines[Index];
        EXPECT_LT(Value, PEI_TEMP_RAM_BASE + PEI_TEMP_RAM_SIZE) << Lines[Index];
      }
    } else if (Lines[Index] == "demo-producer: the PPI takes 3 pool blocks, 60 bytes\r") {
      Records.push_back(Index);
    } else if (Lines[Index] == HandOff) {
      HandOffs.push_back(Index);
    }
  }
  ASSERT_EQ(Messages.size(), 1u) << Boot.Serial;
  ASSERT_EQ(Records.size(), 1u) << Boot.Serial;
  ASSERT_EQ(HandOffs.size(), 1u) << Boot.Serial;
  EXPECT_EQ(Records[0], Messages[0] + 1);
  ASSERT_LT(HandOffs[0] + 1, Lines.size());
  EXPECT_EQ(Lines[HandOffs[0] + 1], Boot.Report.StartLine + "\r") << "the report follows";
}

// The bus-ratio assertion breaks into the agent once: the console reports it in
// full at its first entry, and the test's "go" resumes the boot.
TEST_F(QemuBoot, BusRatioAssertionStopsInTheConsoleOnceAndGoResumes) {
  const std::vector<std::string> &Lines = Boot.Report.BeforeReport;
  EXPECT_EQ(std::count(Lines.begin(), Lines.end(), "Exception 3 occurred"), 1) << Boot.Serial;
  EXPECT_EQ(Boot.Queries, 1u) << "the start-up's probe found the terminal";
  EXPECT_EQ(Boot.Prompts, 1u) << Boot.Serial;
  // The banner's lines, together, once.
  const std::vector<std::string> Banner = SerialLines(PEI_ROM_VERSION_BANNER_TEXT);
  ASSERT_EQ(Banner.size(), 4u);
  EXPECT_TRUE(std::regex_match(Banner[1], std::regex("Model: .+")));
  EXPECT_TRUE(std::regex_match(Banner[2], std::regex("Build date: [0-9]{4}-[0-9]{2}-[0-9]{2}")));
  EXPECT_TRUE(std::regex_match(Banner[3], std::regex("Build type: .+")));
  int Banners = 0;
  for (auto At = Lines.begin(); At + Banner.size() <= Lines.end(); At++) {
    Banners += std::equal(Banner.begin(), Banner.end(), At);
  }
  EXPECT_EQ(Banners, 1) << Boot.Serial;
  EXPECT_EQ(std::count(Lines.begin(), Lines.end(), "DebugFeatureFlags: 0x20"), 1);
  const std::regex Where("CS  =     0x0010 EIP = 0x([0-9a-f]{8})  EC = 0x00000000");
  int Stops = 0;
  for (const std::string &Line : Lines) {
    std::smatch Match;
    if (std::regex_match(Line, Match, Where)) {
      Stops++;
      // The core asserted: the breakpoint returns into the boot volume.
      EXPECT_GE(std::stoul(Match[1], nullptr, 16), Q35_BOOT_FV_BASE);
    }
  }
  EXPECT_EQ(Stops, 1) << Boot.Serial;
}

// The register dump of the first stop shows the saved record the entry stubs
// pushed: each field where the layout puts it, with a flat protected-mode boot's
// values.
TEST_F(QemuBoot, RegisterDumpShowsTheSavedContextLayout) {
  const std::vector<std::string> &Lines = Boot.Report.BeforeReport;
  const auto Find = [&Lines](const std::regex &Pattern, std::smatch &Match) {
    for (const std::string &Line : Lines) {
      if (std::regex_match(Line, Match, Pattern)) {
        return true;
      }
    }
    return false;
  };
  const auto Hex = [](const std::smatch &Match, int Index) {
    return std::stoul(Match[Index], nullptr, 16);
  };
  std::smatch Match;
  ASSERT_TRUE(Find(std::regex("EAX = 0x[0-9a-f]{8} DR0 = 0x[0-9a-f]{8} CR0 = 0x([0-9a-f]{8}) "
                              "DS = 0x([0-9a-f]{4})"),
                   Match))
      << Boot.Serial;
  EXPECT_EQ(Hex(Match, 1) & 1, 1u) << "protected mode";
  EXPECT_EQ(Hex(Match, 2), 0x18u);
  ASSERT_TRUE(Find(std::regex("ESI = 0x[0-9a-f]{8} DR6 = 0x[0-9a-f]{8} CR4 = 0x([0-9a-f]{8}) "
                              "SS = 0x([0-9a-f]{4})"),
                   Match));
  EXPECT_EQ(Hex(Match, 1) & 0x8, 0x8u) << "CR4.DE, set by the agent";
  EXPECT_EQ(Hex(Match, 2), 0x18u);
  ASSERT_TRUE(Find(std::regex("EDI = 0x[0-9a-f]{8} DR7 = 0x([0-9a-f]{8})"), Match));
  EXPECT_EQ(Hex(Match, 1) & 0xF00000C0u, 0x200000C0u) << "the port-80 watch in slot 3";
  ASSERT_TRUE(Find(std::regex("IDT = 0x([0-9a-f]{8})/0x([0-9a-f]{4})"), Match));
  EXPECT_GE(Hex(Match, 1), PEI_TEMP_RAM_BASE) << "the block on the start-up stack";
  EXPECT_LT(Hex(Match, 1), PEI_TEMP_RAM_BASE + PEI_TEMP_RAM_SIZE);
  EXPECT_EQ(Hex(Match, 2), 34u * 8 - 1);
  ASSERT_TRUE(Find(std::regex("ESP = 0x([0-9a-f]{8})"), Match));
  EXPECT_GE(Hex(Match, 1), PEI_TEMP_RAM_BASE) << "the interrupted stack";
  EXPECT_LT(Hex(Match, 1), PEI_TEMP_RAM_BASE + PEI_TEMP_RAM_SIZE);
}

// The back-trace follows the core's frame pointers; its lines name the PEI core.
TEST_F(QemuBoot, BackTraceNamesThePeiCore) {
  const std::regex Frame("0x[0-9a-f]{8}: 0x([0-9a-f]{8}) (\\S+) .*");
  std::vector<std::string> Modules;
  for (const std::string &Line : Boot.Report.BeforeReport) {
    std::smatch Match;
    if (std::regex_match(Line, Match, Frame)) {
      Modules.push_back(Match[2]);
    }
  }
  ASSERT_GE(Modules.size(), 3u) << Boot.Serial;
  EXPECT_EQ(Modules[0], "PeiCore");
  EXPECT_EQ(Modules[1], "PeiCore");
  EXPECT_EQ(Modules[2], "PeiCore");
}

// The port-80 watch the agent arms at start-up prints every value the dispatcher
// writes there, in order, and the boot goes on.
TEST_F(QemuBoot, PortEightyWatchPrintsTheDispatchersCodes) {
  std::vector<std::string> Values;
  for (const std::string &Line : Boot.Report.BeforeReport) {
    if (Line.rfind("!0x", 0) == 0) {
      Values.push_back(Line);
    }
  }
  const std::vector<std::string> FirstPass = {"!0x1001ffff", "!0x1002ffff", "!0x1003ffff",
                                              "!0x1004ffff"};
  ASSERT_GE(Values.size(), FirstPass.size() + 1) << Boot.Serial;
  EXPECT_EQ(std::vector<std::string>(Values.begin(), Values.begin() + 4), FirstPass);
  EXPECT_NE(std::find(Values.begin(), Values.end(), "!0x2001ffff"), Values.end())
      << "the second pass, after the move";
}

}  // namespace
