// The time-stamp counter's rate for the hand-off report, on a machine whose
// processor is held up now and then while both clocks run on, as a loaded host
// holds up QEMU's: the rate must not depend on where the hold-ups fall.
#include <gtest/gtest.h>

#include "modules/DxeIpl/TscCalibration.h"
#include "sim/SimMachine.h"

namespace {

constexpr uint32_t TscPerMicrosecond = 2445;  // what QEMU's counter showed on the host

TEST(TscCalibration, TheRateHoldsWhereverTheProcessorIsHeldUp) {
  const struct {
    const char *Name;
    uint32_t StallEvery;  // PM timer reads
    uint64_t StallNanoseconds;
  } Cases[] = {
      {"no hold-up beyond QEMU's usual", 500, 18'000},
      // The wait on the PM timer ends milliseconds late.
      {"7 ms every 1000th PM timer read", 1000, 7'000'000},
      // Most of the readings are held up too.
      {"2 ms every third read", 3, 2'000'000},
      {"1 ms at every read", 1, 1'000'000},
  };
  for (const auto &Case : Cases) {
    SCOPED_TRACE(Case.Name);
    sim::Machine M;
    M.EnableAcpi();
    M.TscPerMicrosecond = TscPerMicrosecond;
    M.PmTimerStallEvery = Case.StallEvery;
    M.PmTimerStallNanoseconds = Case.StallNanoseconds;
    EXPECT_NEAR(TscTicksPerMillisecond(), TscPerMicrosecond * 1000.0, TscPerMicrosecond * 10.0);
  }
}

TEST(TscCalibration, APmTimerThatDoesNotRunGivesNoRate) {
  sim::Machine M;  // the ACPI block not decoded: the timer reads all ones
  M.TscPerMicrosecond = TscPerMicrosecond;
  EXPECT_EQ(TscTicksPerMillisecond(), 0u);
}

}  // namespace
