// The machine through the agent's protocol, played by the fake agent: the records
// read from memory at a stop (the core's private data found on the stack, the HOB
// list walked to the table), and a boot followed with every stop counted.
#include <gtest/gtest.h>

#include <cstring>

#include "Foundation/Library/Pei/PeiLib/Perf.h"
#include "Guids.h"
#include "tests/helpers/FakeAgent.h"
#include "tools/base/ToolError.h"
#include "tools/perf/PerfMachine.h"

namespace peihost {
namespace {

constexpr uint32_t ESP = 0x0083F000;
constexpr uint32_t HOB_LIST = 0x00800000;

template <typename Record>
void Place(FakeMachine &M, uint32_t Address, const Record &Value) {
  uint8_t Bytes[sizeof Value];
  std::memcpy(Bytes, &Value, sizeof Value);
  for (size_t At = 0; At < sizeof Value; At++) M.Write8(Address + (uint32_t)At, Bytes[At]);
}

// The core's record at Address, its services pointer aimed at its own table (or,
// for a copy such as the one migration leaves in a HOB, at another record's).
void PlacePrivateData(FakeMachine &M, uint32_t Address, uint32_t Owner,
                      uint32_t HobList = HOB_LIST) {
  PEI_CORE_PRIVATE_DATA Private{};
  Private.Signature = PEI_CORE_SIGNATURE;
  Private.Services = reinterpret_cast<EFI_PEI_SERVICES *>(
      (uintptr_t)(Owner + offsetof(PEI_CORE_PRIVATE_DATA, ServicesTable)));
  Private.ServicesTable.Hdr.Signature = PEI_SERVICES_SIGNATURE;
  Private.HobList = reinterpret_cast<EFI_HOB_HANDOFF_INFO_TABLE *>((uintptr_t)HobList);
  Place(M, Address, Private);
}

// A HOB list: the hand-off table, a memory allocation, the performance table with
// PreMem closed and a PEIM open, the end.
void PlaceHobList(FakeMachine &M) {
  uint32_t At = HOB_LIST;
  EFI_HOB_HANDOFF_INFO_TABLE HandOff{};
  HandOff.Header = {EFI_HOB_TYPE_HANDOFF, sizeof HandOff, 0};
  At += sizeof HandOff;
  EFI_HOB_MEMORY_ALLOCATION Allocation{};
  Allocation.Header = {EFI_HOB_TYPE_MEMORY_ALLOCATION, sizeof Allocation, 0};
  Place(M, At, Allocation);
  At += sizeof Allocation;
  struct {
    EFI_HOB_GUID_TYPE Header;
    PERF_MARK_TABLE Table;
  } Perf{};
  Perf.Header.Header = {EFI_HOB_TYPE_GUID_EXTENSION, (UINT16)((sizeof Perf + 7) & ~7u), 0};
  Perf.Header.Name = gPeiPerformanceHobGuid;
  Perf.Table.NumberOfEntries = 2;
  Perf.Table.Entries[0] = {100, 5000, {}, {'P', 'r', 'e', 'M', 'e', 'm'}};
  Perf.Table.Entries[1] = {6000, 0, {0xE3DAA617, 0xFF11, 0x4BE6, {}}, {'P', 'E', 'I', 'M'}};
  Place(M, At, Perf);
  At += Perf.Header.Header.HobLength;
  Place(M, At, EFI_HOB_GENERIC_HEADER{EFI_HOB_TYPE_END_OF_HOB_LIST, 8, 0});
  HandOff.EfiEndOfHobList = At;
  Place(M, HOB_LIST, HandOff);
}

TEST(PerfMachine, AtAStopTheRecordsComeFromTheCoresHobList) {
  FakeAgent Agent(FakeAgentLine::IN_PROCESS);
  Agent.With([](FakeMachine &M) {
    M.Registers[7] = ESP;
    // A copy first, nearer the stopped code: its services pointer leads elsewhere,
    // and its HOB list is an old one, with no table in it.
    PlacePrivateData(M, ESP + 0x1234, ESP + 0x3000, 0x00900000);
    PlacePrivateData(M, ESP + 0x2410, ESP + 0x2410);
    PlaceHobList(M);
    M.Msrs[0x10] = 123456789;
    return 0;
  });
  const PerfEvidence Evidence = PerfReadAtStop(Agent.Line(), {});
  ASSERT_EQ(Evidence.Records.size(), 2u);
  EXPECT_EQ(Evidence.Records[0].Token, "PreMem");
  EXPECT_EQ(Evidence.Records[0].End, 5000u);
  EXPECT_TRUE(Evidence.Records[1].IsPeim());
  EXPECT_EQ(Evidence.Records[1].End, 0u) << "open at the stop";
  EXPECT_EQ(Evidence.Now, std::optional<uint64_t>(123456789));
  EXPECT_EQ(Evidence.TicksPerMs, 0u) << "a counter that stands still gives no rate";
  EXPECT_FALSE(Agent.HostAttached()) << "the machine stays held, for the next session";
}

TEST(PerfMachine, AStopOutsideTheCoreSaysSoAndStillDetaches) {
  FakeAgent Agent(FakeAgentLine::IN_PROCESS);
  Agent.With([](FakeMachine &M) {
    M.Registers[7] = ESP;
    M.Backing = [](uint32_t Address) { return (uint8_t)(Address * 13); };
    return 0;
  });
  try {
    PerfReadAtStop(Agent.Line(), {});
    ADD_FAILURE() << "records read";
  } catch (const ToolError &Error) {
    EXPECT_NE(std::string(Error.what())
                  .find("private data is not on the stack above ESP "
                        "0x0083F000"),
              std::string::npos)
        << Error.what();
  }
  EXPECT_FALSE(Agent.HostAttached());
}

TEST(PerfMachine, FollowingABootEveryStopIsCountedAndResumed) {
  FakeAgent Agent(FakeAgentLine::IN_PROCESS);
  int Continued = 0;
  Agent.With([](FakeMachine &M) {
    M.Msrs[0x10] = 5000;
    return 0;
  });
  Agent.OnContinue([&](FakeMachine &M) -> std::optional<uint32_t> {
    if (++Continued == 2) return std::nullopt;  // the run ends
    M.Msrs[0x10] = 9000;
    return 1;
  });
  const PerfEvidence Evidence = PerfFollow(Agent.Line(), {});
  EXPECT_EQ(Continued, 2);
  ASSERT_EQ(Evidence.Stops.size(), 2u);
  EXPECT_FALSE(Evidence.Stops[0].BeganUnseen) << "the console's exception line began it";
  ASSERT_TRUE(Evidence.Stops[0].First && Evidence.Stops[0].Last);
  EXPECT_EQ(Evidence.Stops[0].First->Ticks, 5000u);
  EXPECT_EQ(Evidence.Stops[0].What, "vector 3");
  ASSERT_TRUE(Evidence.Stops[1].First);
  EXPECT_EQ(Evidence.Stops[1].First->Ticks, 9000u);
  EXPECT_EQ(Evidence.Stops[1].What, "vector 1");
  EXPECT_LE(Evidence.Stops[1].Began, Evidence.Stops[1].First->At);
  EXPECT_LE(Evidence.Stops[1].Last->At, Evidence.Stops[1].Resumed);
}

// QEMU's TCG answers MSR 0x10 with 0: the stops are the host's clock's alone.
TEST(PerfMachine, ACounterThatReadsZeroLeavesTheStopToTheHostsClock) {
  FakeAgent Agent(FakeAgentLine::IN_PROCESS);
  int Continued = 0;
  Agent.OnContinue([&](FakeMachine &) -> std::optional<uint32_t> {
    if (++Continued == 2) return std::nullopt;
    return 3;
  });
  const PerfEvidence Evidence = PerfFollow(Agent.Line(), {});
  ASSERT_EQ(Evidence.Stops.size(), 2u);
  for (const PerfStopSeen &Stop : Evidence.Stops) {
    EXPECT_FALSE(Stop.First || Stop.Last);
    EXPECT_LE(Stop.Began, Stop.Resumed);
  }
  // The counter was tried once, not at every stop.
  const std::vector<uint8_t> Commands = Agent.Commands();
  EXPECT_EQ(std::count(Commands.begin(), Commands.end(), REMOTE_READ_MSR), 1);
}

}  // namespace
}  // namespace peihost
