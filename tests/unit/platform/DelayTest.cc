// MicroSecondDelay against a scripted PM timer: each case lists every value the
// timer shows and the delay must read exactly those and stop.
#include <gtest/gtest.h>

#include <vector>

#include "platform/MicroSecondDelay.h"
#include "sim/SimMachine.h"

namespace {

struct DelayCase {
  const char *Name;
  UINT32 Microseconds;
  std::vector<uint32_t> Timer;  // start value first
};

const DelayCase DelayCases[] = {
    {"zero waits one tick", 0, {0x100, 0x100, 0x101}},
    {"upper bits are ignored", 0, {0xAB000100, 0xCD000101}},
    // 100 us = 359 ticks: from 0xFFFFF0 the target 0x1000157 needs one wrap, and
    // after it the counter still has to reach 0x157.
    {"one wrap, then the end", 100, {0xFFFFF0, 0xFFFFF8, 0x000002, 0x000100, 0x000157}},
    {"wrap seen past the end", 100, {0xFFFFF0, 0xFFFFFF, 0x000200}},
    {"a repeated reading is not a wrap",
     100,
     {0xFFFFF0, 0xFFFFF8, 0xFFFFF8, 0xFFFFFA, 0x000002, 0x000157}},
    {"no wrap needed", 100, {0x000010, 0x000100, 0x000176, 0x000177}},
    // 11,997,115 us = 42,949,672 ticks (0x28F5C28): two wraps from 0, three from
    // 0xFFFFFF, then up to the end within the last period.
    {"longest from 0",
     MICROSECOND_DELAY_MAX,
     {0x000000, 0x800000, 0x000001, 0x800000, 0x000001, 0x8F5C28}},
    {"longest from the top",
     MICROSECOND_DELAY_MAX,
     {0xFFFFFF, 0x000000, 0x800000, 0x000001, 0x800000, 0x000001, 0x8F5C27}},
};

class MicroSecondDelayScripted : public ::testing::TestWithParam<DelayCase> {};

TEST_P(MicroSecondDelayScripted, ReadsTheTimerUntilTheTickCountHasPassed) {
  sim::Machine M;
  M.EnableAcpi();
  const DelayCase &Case = GetParam();
  M.PmTimerScript.assign(Case.Timer.begin(), Case.Timer.end());
  MicroSecondDelay(Case.Microseconds);
  EXPECT_TRUE(M.PmTimerScript.empty()) << "stopped before the end was reached";
  EXPECT_EQ(M.PortReads(ACPI_PM_TIMER_PORT).size(), Case.Timer.size()) << "read past the end";
  EXPECT_TRUE(M.PortWrites(ACPI_PM_TIMER_PORT).empty()) << "the timer is never written";
  for (const sim::PortAccess &Access : M.PortLog) {
    EXPECT_EQ(Access.Port, ACPI_PM_TIMER_PORT);
    EXPECT_EQ(Access.Width, 4);
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, MicroSecondDelayScripted, ::testing::ValuesIn(DelayCases),
                         [](const auto &Info) {
                           std::string Name = Info.param.Name;
                           for (char &C : Name) {
                             if (!isalnum((unsigned char)C)) C = '_';
                           }
                           return Name;
                         });

TEST(MicroSecondDelay, WaitsAtLeastTheTimeOnTheRunningTimer) {
  for (UINT32 Microseconds : {1u, 300u, 1000u, 50000u}) {
    sim::Machine M;
    M.EnableAcpi();
    uint64_t Start = M.Nanoseconds;
    MicroSecondDelay(Microseconds);
    EXPECT_GE(M.Nanoseconds - Start, Microseconds * 1000ull) << Microseconds;
    // 358 ticks per 100 us is a hair slower than the timer: at most 0.02% long.
    EXPECT_LT(M.Nanoseconds - Start, Microseconds * 1002ull + 5000) << Microseconds;
  }
}

// A host that holds the processor up for a few microseconds near the top of the
// count: the reading after the end is already past the wrap. The wait is over
// then; it must not go round the whole 24-bit count again (4.69 s). The frozen
// tail only bounds a wait that would go round.
TEST(MicroSecondDelay, AnEndPassedAcrossTheWrapEndsTheWait) {
  struct Case {
    UINT32 Microseconds;
    std::vector<uint32_t> Timer;
  };
  const Case Cases[] = {
      // 359 ticks from 0xFFFE00: the end 0xFFFF67 needs no wrap.
      {100, {0xFFFE00, 0xFFFF00, 0x000010}},
      // 42,949,672 ticks from 0x70A2D8: two wraps, then the end 0xFFFF00.
      {MICROSECOND_DELAY_MAX, {0x70A2D8, 0xF00000, 0x000100, 0xF00000, 0x000100, 0xFFFE00, 0x10}},
  };
  for (const Case &C : Cases) {
    sim::Machine M;
    M.EnableAcpi();
    M.PmTimerScript.assign(C.Timer.begin(), C.Timer.end());
    M.PmTimerScript.insert(M.PmTimerScript.end(), PM_TIMER_STUCK_READS + 10, C.Timer.back());
    MicroSecondDelay(C.Microseconds);
    EXPECT_EQ(M.PortReads(ACPI_PM_TIMER_PORT).size(), C.Timer.size()) << C.Microseconds;
  }
}

TEST(MicroSecondDelay, GivesUpOnATimerThatDoesNotRun) {
  sim::Machine M;  // ACPI block not decoded: the timer port reads all ones
  MicroSecondDelay(1000);
  EXPECT_LE(M.PortReads(ACPI_PM_TIMER_PORT).size(), PM_TIMER_STUCK_READS + 1);

  sim::Machine Frozen;
  Frozen.EnableAcpi();
  Frozen.PmTimerScript.assign(PM_TIMER_STUCK_READS + 10, 0x123456);
  MicroSecondDelay(10);
  EXPECT_EQ(Frozen.PortReads(ACPI_PM_TIMER_PORT).size(), PM_TIMER_STUCK_READS + 1);
}

}  // namespace
