// The tests that visit one location at a time: modulo-20 and moving inversions.
#include "diagnostics/memtest/MemoryTestSteps.h"

namespace {

constexpr UINT64 LOCATION_PROGRESS_MASK = 0xFFFF;  // a line every 64 KiB
constexpr UINT32 MODULO = 20;
constexpr UINT32 BACKGROUND_PASSES = 3;

VOID LocationProgress(const MEMORY_TEST_CONTEXT *Context, UINT64 Address) {
  if ((Address & LOCATION_PROGRESS_MASK) == 0) {
    MemoryTestPrintProgress(Context, Address);
  }
}

bool AtModulo(UINT64 Address) { return static_cast<UINT32>(Address) % MODULO == 0; }

}  // namespace

// Every twentieth byte address holds the pattern while the dwords around it are
// written with its complement three times over; the seeded ones must keep it.
extern "C" VOID MemoryTestModulo20(MEMORY_TEST_CONTEXT *Context) {
  for (UINT64 Address = Context->Start; Address < Context->End; Address += 4) {
    LocationProgress(Context, Address);
    if (AtModulo(Address)) {
      MemoryTestWriteStep(Context, Address, MEMORY_TEST_PATTERN);
    }
  }
  const auto Background = [](UINT64 Address, UINT32 *Stored) {
    *Stored = MEMORY_TEST_COMPLEMENT;
    return !AtModulo(Address);
  };
  for (UINT32 Pass = 0; Pass < BACKGROUND_PASSES; Pass++) {
    MemoryTestChunkPass(Context, Background);
  }
  for (UINT64 Address = Context->Start; Address < Context->End; Address += 4) {
    LocationProgress(Context, Address);
    if (AtModulo(Address)) {
      OpenWriteBackWindow(Context, Address, 4);
      MemoryTestCheck(Address, MEMORY_TEST_PATTERN, MemoryTestFailure);
      CloseWriteBackWindow(Context);
    }
  }
}

// Each location is checked and inverted upwards, then checked and inverted back
// downwards, so a write that disturbs a neighbour on either side is seen.
extern "C" VOID MemoryTestMovingInversions(MEMORY_TEST_CONTEXT *Context) {
  MemoryTestChunkPass(Context, MemoryTestEvery(MEMORY_TEST_PATTERN));
  for (UINT64 Address = Context->Start; Address < Context->End; Address += 4) {
    LocationProgress(Context, Address);
    OpenWriteBackWindow(Context, Address, 4);
    MemoryTestCheck(Address, MEMORY_TEST_PATTERN, MemoryTestFailure);
    MemoryTestWriteStep(Context, Address, MEMORY_TEST_COMPLEMENT);
  }
  if (Context->Start >= Context->End) {
    return;
  }
  for (UINT64 Address = Context->End - 4;; Address -= 4) {
    LocationProgress(Context, Address);
    OpenWriteBackWindow(Context, Address, 4);
    MemoryTestCheck(Address, MEMORY_TEST_COMPLEMENT, MemoryTestFailure);
    MemoryTestWriteStep(Context, Address, MEMORY_TEST_PATTERN);
    if (Address <= Context->Start) {
      break;
    }
  }
}
