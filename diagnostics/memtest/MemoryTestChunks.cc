// The tests that write whole chunks and read them back: fixed patterns, each
// address in itself, and random data.
#include "console/output/ConsoleOutput.h"
#include "diagnostics/memtest/MemoryTestSteps.h"
#include "support/Math64.h"

namespace {

constexpr UINT32 FixedPatterns[] = {0x00000000, 0xFFFFFFFF, 0xA5A5A5A5, 0x5A5A5A5A};
constexpr UINT64 CHUNK_PROGRESS_MASK = 0xFFFFFFF;  // a line every 256 MiB

VOID ChunkProgress(const MEMORY_TEST_CONTEXT *Context, UINT64 Chunk) {
  if ((Chunk & CHUNK_PROGRESS_MASK) == 0) {
    MemoryTestPrintProgress(Context, Chunk);
  }
}

}  // namespace

extern "C" UINT32 MemoryTestRandomAt(const MEMORY_TEST_CONTEXT *Context, UINT64 Address) {
  UINT32 Offset;
  Divide64x32(Address, Context->RandomCount, &Offset);
  const UINT8 *Bytes = reinterpret_cast<const UINT8 *>(Context->RandomValues) + Offset;
  return static_cast<UINT32>(Bytes[0]) | static_cast<UINT32>(Bytes[1]) << 8 |
         static_cast<UINT32>(Bytes[2]) << 16 | static_cast<UINT32>(Bytes[3]) << 24;
}

// Only the first dword of each chunk is read back.
extern "C" VOID MemoryTestPattern(MEMORY_TEST_CONTEXT *Context) {
  for (UINT64 Chunk = Context->Start; Chunk < Context->End; Chunk += MEMORY_TEST_CHUNK) {
    ChunkProgress(Context, Chunk);
    for (UINT32 Pattern : FixedPatterns) {
      MemoryTestChunkStep(Context, Chunk, MemoryTestEvery(Pattern));
      MemoryTestCheck(Chunk, Pattern, MemoryTestFailure);
    }
  }
}

extern "C" VOID MemoryTestAddress(MEMORY_TEST_CONTEXT *Context) {
  const auto OwnAddress = [](UINT64 Address, UINT32 *Stored) {
    *Stored = static_cast<UINT32>(Address);
    return true;
  };
  for (UINT64 Chunk = Context->Start; Chunk < Context->End; Chunk += MEMORY_TEST_CHUNK) {
    ChunkProgress(Context, Chunk);
    MemoryTestChunkStep(Context, Chunk, OwnAddress);
    for (UINT64 Address = Chunk; Address < Chunk + MEMORY_TEST_CHUNK; Address += 4) {
      MemoryTestCheck(Address, static_cast<UINT32>(Address), MemoryTestFailure);
    }
  }
}

// Each 512-byte chunk holds one value: a random word chosen by the chunk's
// address, mixed with that address.
extern "C" VOID MemoryTestRandom(MEMORY_TEST_CONTEXT *Context) {
  if (!MemoryTestPrepareRandom(Context)) {
    return;
  }
  for (UINT64 Chunk = Context->Start; Chunk < Context->End; Chunk += MEMORY_TEST_RANDOM_CHUNK) {
    OpenWriteBackWindow(Context, Chunk, MEMORY_TEST_RANDOM_CHUNK);
    ChunkProgress(Context, Chunk);
    const UINT64 First = (Chunk + MEMORY_TEST_LINE - 1) & ~(MEMORY_TEST_LINE - 1);
    const UINT32 Value = MemoryTestRandomAt(Context, First) ^ static_cast<UINT32>(First);
    MemoryTestFill(Chunk, MEMORY_TEST_RANDOM_CHUNK, MemoryTestEvery(Value));
    AsmMemoryFence();
    FlushRange(Chunk, MEMORY_TEST_RANDOM_CHUNK);
    AsmMemoryFence();
    CloseWriteBackWindow(Context);

    const UINT32 Expected = MemoryTestRandomAt(Context, Chunk) ^ static_cast<UINT32>(Chunk);
    for (UINT64 Address = Chunk; Address < Chunk + MEMORY_TEST_RANDOM_CHUNK; Address += 4) {
      MemoryTestCheck(Address, Expected, MemoryTestRandomFailure);
    }
  }
  ConsolePrint("finished a loop\n");
}
