// What the memory tests share: the context the runner builds, the write-back
// window, flushing, the check of one location, and the fill and write steps.
#pragma once

#include "EfiTypes.h"
#include "platform/Mmio.h"
#include "platform/Processor.h"

constexpr UINT64 MEMORY_TEST_CHUNK = 0x200000;    // chunk passes write 2 MiB at a time
constexpr UINT64 MEMORY_TEST_RANDOM_CHUNK = 512;  // the random test's chunk
constexpr UINT32 MEMORY_TEST_RANDOM_VALUES = 250;
constexpr UINT32 MEMORY_TEST_NO_WINDOW = 0xFFFFFFFF;  // no free variable-range pair
constexpr UINT64 MEMORY_TEST_LINE = 64;
constexpr UINT64 MEMORY_TEST_ADDRESS_LIMIT = 0x100000000ull;  // paging is off: 32-bit addresses

// Patterns of the modulo-20 and moving-inversions tests.
constexpr UINT32 MEMORY_TEST_PATTERN = 0xE7E7E7E7;
constexpr UINT32 MEMORY_TEST_COMPLEMENT = 0x7E7E7E7E;

struct MEMORY_TEST_CONTEXT {
  UINT64 Start;          // first byte of the range
  UINT64 End;            // first byte after it
  UINT32 RandomCount;    // 250 once the table is filled
  UINT32 *RandomValues;  // the runner's table, valid for the whole run
  UINT32 PhysicalAddressWidth;
  UINT64 PhysicalAddressMask;  // the bits below PhysicalAddressWidth
  UINT32 WindowBaseMsr;        // base MSR of the window pair; its mask MSR follows
  // The block the window covers, while it is open.
  BOOLEAN WindowOpen;
  UINT64 WindowBase;
  UINT64 WindowSize;
};

// The failure lines take the expected value, the address and the value read; the
// random test's has one blank less.
extern const CHAR8 MemoryTestFailure[];
extern const CHAR8 MemoryTestRandomFailure[];

extern "C" {
VOID MemoryTestPrintProgress(const MEMORY_TEST_CONTEXT *Context, UINT64 Address);

// Sets PhysicalAddressWidth and the mask that goes with it.
VOID MemoryTestSetAddressWidth(MEMORY_TEST_CONTEXT *Context, UINT32 Width);

// The window covers at least Extent bytes from Address, in a naturally aligned
// block of at least 4 KiB (the least a variable range describes).
VOID OpenWriteBackWindow(MEMORY_TEST_CONTEXT *Context, UINT64 Address, UINT64 Extent);
VOID CloseWriteBackWindow(MEMORY_TEST_CONTEXT *Context);
VOID FlushRange(UINT64 Address, UINT64 Length);

// Reads the dword at Address and prints Failure when it is not Expected, except
// in the legacy video and option-ROM hole [0xA0000, 0x100000).
VOID MemoryTestCheck(UINT64 Address, UINT32 Expected, const CHAR8 *Failure);

// One dword written and flushed under the window (opened unless it already
// covers Address), which is closed afterwards.
VOID MemoryTestWriteStep(MEMORY_TEST_CONTEXT *Context, UINT64 Address, UINT32 Value);

// Fills the random table with 250 values from RDRAND; FALSE, with the message
// printed and the table as it was, on a processor without RDRAND.
BOOLEAN MemoryTestPrepareRandom(MEMORY_TEST_CONTEXT *Context);
// The u32 at byte offset (Address mod RandomCount) of the random table.
UINT32 MemoryTestRandomAt(const MEMORY_TEST_CONTEXT *Context, UINT64 Address);

// The seven tests, in the runner's order.
VOID MemoryTestPattern(MEMORY_TEST_CONTEXT *Context);
VOID MemoryTestAddress(MEMORY_TEST_CONTEXT *Context);
VOID MemoryTestRandom(MEMORY_TEST_CONTEXT *Context);
VOID MemoryTestModulo20(MEMORY_TEST_CONTEXT *Context);
VOID MemoryTestMovingInversions(MEMORY_TEST_CONTEXT *Context);
VOID MemoryTestWalkingZero(MEMORY_TEST_CONTEXT *Context);
VOID MemoryTestWalkingOne(MEMORY_TEST_CONTEXT *Context);
}

// The dwords from Chunk rounded up to a line, for Length bytes, receive what
// Value(Address, &Stored) stores when it returns true (false leaves the dword as
// it was). Each line is flushed once the first dword of the next one is written.
// A span that would pass the top of the address space is not written.
template <typename ValueFor>
VOID MemoryTestFill(UINT64 Chunk, UINT64 Length, ValueFor Value) {
  const UINT64 First = (Chunk + MEMORY_TEST_LINE - 1) & ~(MEMORY_TEST_LINE - 1);
  if (First < Chunk || First + Length < First) {
    return;
  }
  AsmMemoryFence();
  for (UINT64 Address = First; Address < First + Length; Address += 4) {
    UINT32 Stored;
    if (Value(Address, &Stored)) {
      MmioWrite32(static_cast<UINT32>(Address), Stored);
    }
    if ((Address & (MEMORY_TEST_LINE - 1)) == 0) {
      AsmFlushCacheLine(static_cast<UINT32>(Address - MEMORY_TEST_LINE));
    }
  }
  AsmMemoryFence();
}

// Window, fill, flush of the chunk, window closed.
template <typename ValueFor>
VOID MemoryTestChunkStep(MEMORY_TEST_CONTEXT *Context, UINT64 Chunk, ValueFor Value) {
  OpenWriteBackWindow(Context, Chunk, MEMORY_TEST_CHUNK);
  MemoryTestFill(Chunk, MEMORY_TEST_CHUNK, Value);
  AsmMemoryFence();
  FlushRange(Chunk, MEMORY_TEST_CHUNK);
  AsmMemoryFence();
  CloseWriteBackWindow(Context);
}

// The chunk step for every 2 MiB chunk of the range.
template <typename ValueFor>
VOID MemoryTestChunkPass(MEMORY_TEST_CONTEXT *Context, ValueFor Value) {
  for (UINT64 Chunk = Context->Start; Chunk < Context->End; Chunk += MEMORY_TEST_CHUNK) {
    MemoryTestChunkStep(Context, Chunk, Value);
  }
}

// A fill value that is the same at every address.
inline auto MemoryTestEvery(UINT32 Pattern) {
  return [Pattern](UINT64, UINT32 *Stored) {
    *Stored = Pattern;
    return true;
  };
}
