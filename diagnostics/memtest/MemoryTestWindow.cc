// The write-back window, flushing, the single-location write step and the check
// of one location.
#include "console/output/ConsoleOutput.h"
#include "diagnostics/memtest/MemoryTestSteps.h"
#include "support/Math64.h"

namespace {

constexpr UINT32 MEMORY_TYPE_WRITE_BACK = 6;
constexpr UINT64 MTRR_VALID = 1u << 11;
constexpr UINT64 MTRR_SMALLEST_RANGE = 0x1000;
constexpr UINT64 LEGACY_HOLE_START = 0xA0000;
constexpr UINT64 LEGACY_HOLE_END = 0x100000;

VOID WriteMsr(UINT32 Index, UINT64 Value) {
  AsmWriteMsr64(Index, static_cast<UINT32>(Value), static_cast<UINT32>(Value >> 32));
}

}  // namespace

const CHAR8 MemoryTestFailure[] =
    "pattern = 0x%x, failure at mem location 0x%x,                         Read 0x%x\n";
const CHAR8 MemoryTestRandomFailure[] =
    "pattern = 0x%x, failure at mem location 0x%x,                        Read 0x%x\n";

extern "C" VOID MemoryTestPrintProgress(const MEMORY_TEST_CONTEXT *Context, UINT64 Address) {
  ConsolePrint("testing location 0x%x // 0x%x \n", static_cast<UINT32>(Address),
               static_cast<UINT32>(Context->End));
}

// The mask bits a variable range may use: 12 up to the physical-address width.
extern "C" VOID MemoryTestSetAddressWidth(MEMORY_TEST_CONTEXT *Context, UINT32 Width) {
  Context->PhysicalAddressWidth = Width;
  Context->PhysicalAddressMask = Width >= 64 ? ~0ull : ShiftLeft64(1, Width) - 1;
}

// The smallest naturally aligned block of at least 4 KiB that holds
// [Address, Address + Extent): the one whose size is above every bit in which
// the first and the last byte differ.
extern "C" VOID OpenWriteBackWindow(MEMORY_TEST_CONTEXT *Context, UINT64 Address, UINT64 Extent) {
  const UINT64 Differing = Address ^ (Address + Extent - 1);
  UINT64 Size = MTRR_SMALLEST_RANGE;
  while (Size <= Differing && Size < (1ull << 63)) {
    Size <<= 1;
  }
  Context->WindowOpen = TRUE;
  Context->WindowBase = Address & ~(Size - 1);
  Context->WindowSize = Size;
  if (Context->WindowBaseMsr == MEMORY_TEST_NO_WINDOW) {
    return;  // no pair to spare: the tests run on the memory's own type
  }
  const UINT64 Mask = ~(Size - 1) & Context->PhysicalAddressMask;
  WriteMsr(Context->WindowBaseMsr, Context->WindowBase | MEMORY_TYPE_WRITE_BACK);
  WriteMsr(Context->WindowBaseMsr + 1, Mask | MTRR_VALID);
}

extern "C" VOID CloseWriteBackWindow(MEMORY_TEST_CONTEXT *Context) {
  Context->WindowOpen = FALSE;
  if (Context->WindowBaseMsr == MEMORY_TEST_NO_WINDOW) {
    return;
  }
  WriteMsr(Context->WindowBaseMsr + 1, 0);
  WriteMsr(Context->WindowBaseMsr, 0);
}

extern "C" VOID FlushRange(UINT64 Address, UINT64 Length) {
  if (Length == 0) {
    return;
  }
  const UINT64 Last = Address + Length - 1;
  for (UINT64 Line = Address; Line <= Last && Line >= Address; Line += MEMORY_TEST_LINE) {
    AsmFlushCacheLine(static_cast<UINT32>(Line));
  }
}

extern "C" VOID MemoryTestCheck(UINT64 Address, UINT32 Expected, const CHAR8 *Failure) {
  const UINT32 Read = MmioRead32(static_cast<UINT32>(Address));
  if (Read != Expected && (Address < LEGACY_HOLE_START || Address >= LEGACY_HOLE_END)) {
    ConsolePrint(Failure, Expected, static_cast<UINT32>(Address), Read);
  }
}

extern "C" VOID MemoryTestWriteStep(MEMORY_TEST_CONTEXT *Context, UINT64 Address, UINT32 Value) {
  if (!Context->WindowOpen || Address < Context->WindowBase ||
      Address + 4 > Context->WindowBase + Context->WindowSize) {
    OpenWriteBackWindow(Context, Address, 4);
  }
  AsmMemoryFence();
  MmioWrite32(static_cast<UINT32>(Address), Value);
  AsmMemoryFence();
  AsmMemoryFence();
  AsmFlushCacheLine(static_cast<UINT32>(Address));
  AsmMemoryFence();
  CloseWriteBackWindow(Context);
}
