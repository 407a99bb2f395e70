// The counter's rate over a window of about 10 ms on the PM timer. The processor
// can be held up at any instruction: under QEMU its thread is preempted by the
// host, or waits for QEMU's lock at a port access, for milliseconds on a loaded
// host, while both clocks run on. The wait on the PM timer then ends that much
// late, so the window is never taken to be the nominal 10 ms: its length is the
// difference of two PM timer readings, and each reading is pinned to the counter
// by the time stamps read just before and just after it. A reading whose two
// time stamps lie far apart was held up in between and is tried again.
#include "modules/DxeIpl/TscCalibration.h"

#include "platform/AcpiIoBlock.h"
#include "platform/MicroSecondDelay.h"
#include "platform/PortIo.h"
#include "platform/Processor.h"
#include "support/Math64.h"

namespace {

constexpr UINT32 WINDOW_MICROSECONDS = 10000;
// Each reading is taken this often and the one pinned most closely kept: one
// held-up read among them does not count.
constexpr UINT32 READING_TRIES = 8;
// A window counts when its two readings together are pinned to within this
// share of its length (1/256, 0.4 %); otherwise it is measured again, up to
// WINDOW_TRIES times, and the one with the most closely pinned readings is used.
constexpr UINT32 WINDOW_SPREAD_SHARE = 256;
constexpr UINT32 WINDOW_TRIES = 4;

struct PINNED_READING {
  UINT64 Before;  // time stamps on either side of the PM timer read
  UINT64 After;
  UINT32 PmTicks;
};

struct WINDOW {
  UINT64 TscTicks;  // between the middles of the two readings' time stamps
  UINT64 Spread;    // how far the readings' time stamps lie apart, together
  UINT32 PmTicks;
};

PINNED_READING PinnedReading(VOID) {
  PINNED_READING Best = {};
  for (UINT32 Try = 0; Try < READING_TRIES; Try++) {
    PINNED_READING Reading;
    ReadTimeStamp(&Reading.Before);
    Reading.PmTicks = PortIn32(ACPI_PM_TIMER_PORT) & ACPI_PM_TIMER_MASK;
    ReadTimeStamp(&Reading.After);
    if (Try == 0 || Reading.After - Reading.Before < Best.After - Best.Before) {
      Best = Reading;
    }
  }
  return Best;
}

// False when a clock did not move across the window (or the counter went back).
BOOLEAN WindowMeasure(WINDOW *Window) {
  const PINNED_READING Start = PinnedReading();
  MicroSecondDelay(WINDOW_MICROSECONDS);
  const PINNED_READING End = PinnedReading();
  if (Start.After < Start.Before || End.After < End.Before || End.Before <= Start.After) {
    return FALSE;
  }
  // A window shorter than the PM timer's period (4.7 s) does not wrap it twice.
  Window->PmTicks = (End.PmTicks - Start.PmTicks) & ACPI_PM_TIMER_MASK;
  Window->TscTicks = ((End.Before - Start.Before) + (End.After - Start.After)) / 2;
  Window->Spread = (Start.After - Start.Before) + (End.After - End.Before);
  return Window->PmTicks != 0;
}

}  // namespace

UINT32 TscTicksPerMillisecond(VOID) {
  WINDOW Best = {};
  BOOLEAN Found = FALSE;
  for (UINT32 Try = 0; Try < WINDOW_TRIES; Try++) {
    WINDOW Window;
    if (!WindowMeasure(&Window)) {
      continue;
    }
    if (!Found || Window.Spread < Best.Spread) {
      Best = Window;
      Found = TRUE;
    }
    if (Multiply64x32(Window.Spread, WINDOW_SPREAD_SHARE) <= Window.TscTicks) {
      break;
    }
  }
  if (!Found) {
    return 0;
  }
  const UINT64 PerSecond =
      Divide64x32(Multiply64x32(Best.TscTicks, ACPI_PM_TIMER_HZ), Best.PmTicks, nullptr);
  const UINT64 PerMillisecond = Divide64x32(PerSecond, 1000, nullptr);
  return (PerMillisecond >> 32) != 0 ? 0xFFFFFFFFu : (UINT32)PerMillisecond;
}
