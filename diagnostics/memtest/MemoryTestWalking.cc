// The walking tests: a single one bit through a background of zeros, and a single
// zero bit through a background of ones, at every location.
#include "diagnostics/memtest/MemoryTestSteps.h"

namespace {

constexpr UINT64 LOCATION_PROGRESS_MASK = 0xFFFF;  // a line every 64 KiB

// The 32 values of one location: write, flush, close the window, read back,
// then open it again for the next; finally the background is restored.
VOID WalkLocation(MEMORY_TEST_CONTEXT *Context, UINT64 Address, UINT32 Background) {
  const UINT32 Location = static_cast<UINT32>(Address);
  if ((Address & LOCATION_PROGRESS_MASK) == 0) {
    MemoryTestPrintProgress(Context, Address);
  }
  OpenWriteBackWindow(Context, Address, 4);
  for (UINT32 Bit = 0; Bit < 32; Bit++) {
    const UINT32 Value = Background ^ (1u << Bit);
    AsmMemoryFence();
    MmioWrite32(Location, Value);
    AsmMemoryFence();
    AsmMemoryFence();
    AsmFlushCacheLine(Location);
    AsmMemoryFence();
    CloseWriteBackWindow(Context);
    MemoryTestCheck(Address, Value, MemoryTestFailure);
    OpenWriteBackWindow(Context, Address, 4);
  }
  AsmMemoryFence();
  MmioWrite32(Location, Background);
  AsmMemoryFence();
  AsmMemoryFence();
  AsmFlushCacheLine(Location);
  AsmMemoryFence();
  CloseWriteBackWindow(Context);
}

}  // namespace

// The background of ones is written with the chunk step, each chunk flushed.
extern "C" VOID MemoryTestWalkingZero(MEMORY_TEST_CONTEXT *Context) {
  MemoryTestChunkPass(Context, MemoryTestEvery(0xFFFFFFFF));
  for (UINT64 Address = Context->Start; Address < Context->End; Address += 4) {
    WalkLocation(Context, Address, 0xFFFFFFFF);
  }
}

// The background of zeros relies on the fill's running line flush alone.
extern "C" VOID MemoryTestWalkingOne(MEMORY_TEST_CONTEXT *Context) {
  for (UINT64 Chunk = Context->Start; Chunk < Context->End; Chunk += MEMORY_TEST_CHUNK) {
    OpenWriteBackWindow(Context, Chunk, MEMORY_TEST_CHUNK);
    MemoryTestFill(Chunk, MEMORY_TEST_CHUNK, MemoryTestEvery(0));
    CloseWriteBackWindow(Context);
  }
  for (UINT64 Address = Context->Start; Address < Context->End; Address += 4) {
    WalkLocation(Context, Address, 0);
  }
}
