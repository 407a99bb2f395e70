// The runner: the random table, the free MTRR pair, the range and the table of
// the seven tests.
#include "console/output/ConsoleOutput.h"
#include "diagnostics/memtest/MemoryTest.h"
#include "diagnostics/memtest/MemoryTestSteps.h"

namespace {

constexpr UINT32 MSR_MTRR_CAP = 0xFE;
constexpr UINT32 MSR_MTRR_PHYS_BASE0 = 0x200;
constexpr UINT64 MTRR_VALID = 1u << 11;
constexpr UINT32 CPUID_VERSION_INFO = 1;
constexpr UINT32 CPUID_EDX_CLFLUSH = 1u << 19;
constexpr UINT32 CPUID_EDX_SSE2 = 1u << 26;  // MFENCE came with SSE2
constexpr UINT32 CPUID_EXTENDED_MAX = 0x80000000;
constexpr UINT32 CPUID_ADDRESS_SIZES = 0x80000008;
constexpr UINT32 DEFAULT_PHYSICAL_ADDRESS_WIDTH = 36;

struct MEMORY_TEST {
  const CHAR8 *Started;
  const CHAR8 *Initializing;  // the walking tests say what they fill first
  VOID (*Run)(MEMORY_TEST_CONTEXT *Context);
};

constexpr MEMORY_TEST MemoryTests[] = {
    {"starting pattern test\n", nullptr, MemoryTestPattern},
    {"starting address test\n", nullptr, MemoryTestAddress},
    {"starting random test\n", nullptr, MemoryTestRandom},
    {"starting Modulo20 test\n", nullptr, MemoryTestModulo20},
    {"starting Moving Inversions test\n", nullptr, MemoryTestMovingInversions},
    {"starting walking zero test\n", "initializing memory to one...\n", MemoryTestWalkingZero},
    {"starting walking one test\n", "initializing memory to zero...\n", MemoryTestWalkingOne},
};
static_assert(sizeof(MemoryTests) / sizeof(MemoryTests[0]) == MEMORY_TEST_COUNT);

// The first pair whose mask is not valid; the last variable range is never taken.
UINT32 FindWindowPair() {
  const UINT32 Count = static_cast<UINT32>(AsmReadMsr64(MSR_MTRR_CAP)) & 0xFF;
  for (UINT32 Pair = 0; Pair + 1 < Count; Pair++) {
    if ((AsmReadMsr64(MSR_MTRR_PHYS_BASE0 + 2 * Pair + 1) & MTRR_VALID) == 0) {
      return MSR_MTRR_PHYS_BASE0 + 2 * Pair;
    }
  }
  return MEMORY_TEST_NO_WINDOW;
}

// Every test flushes what it wrote with CLFLUSH between fences.
BOOLEAN FlushAndFenceSupported() {
  CPUID_RESULT Result;
  AsmCpuid(CPUID_VERSION_INFO, &Result);
  return (Result.Edx & CPUID_EDX_CLFLUSH) != 0 && (Result.Edx & CPUID_EDX_SSE2) != 0;
}

UINT32 PhysicalAddressWidth() {
  CPUID_RESULT Result;
  AsmCpuid(CPUID_EXTENDED_MAX, &Result);
  if (Result.Eax < CPUID_ADDRESS_SIZES) {
    return DEFAULT_PHYSICAL_ADDRESS_WIDTH;
  }
  AsmCpuid(CPUID_ADDRESS_SIZES, &Result);
  return Result.Eax & 0xFF;
}

VOID RunOne(MEMORY_TEST_CONTEXT *Context, const MEMORY_TEST &Test) {
  ConsolePrint(Test.Started);
  if (Test.Initializing != nullptr) {
    ConsolePrint(Test.Initializing);
  }
  Test.Run(Context);
}

VOID RunTests(MEMORY_TEST_CONTEXT *Context, UINT32 TestIndex) {
  if (TestIndex == MEMORY_TEST_ALL) {
    for (const MEMORY_TEST &Test : MemoryTests) {
      RunOne(Context, Test);
    }
  } else {
    RunOne(Context, MemoryTests[TestIndex]);
  }
}

}  // namespace

const CHAR8 MemoryTestNoFlushOrFence[] = "quitting, clflush or mfence not supported\n";
const CHAR8 MemoryTestNoWholeChunk[] =
    "no whole 2 MiB chunk below 4 GiB in the range, nothing tested\n";

extern "C" BOOLEAN MemoryTestPrepareRandom(MEMORY_TEST_CONTEXT *Context) {
  if (!IsRdRandSupported()) {
    ConsolePrint("quitting, rdrand not supported");
    return FALSE;
  }
  Context->RandomCount = MEMORY_TEST_RANDOM_VALUES;
  for (UINT32 Index = 0; Index < MEMORY_TEST_RANDOM_VALUES; Index++) {
    AsmRdRand32(&Context->RandomValues[Index]);
  }
  return TRUE;
}

// The chunk passes write whole 2 MiB chunks and the processor reaches only the
// first 4 GiB, so the range is narrowed to the whole chunks inside it below
// 4 GiB: nothing outside what the caller gave is ever written.
extern "C" EFI_STATUS MemoryTestRun(UINT64 Start, UINT64 End, UINT32 TestIndex,
                                    JUMP_BUFFER *Recovery) {
  if (TestIndex != MEMORY_TEST_ALL && TestIndex >= MEMORY_TEST_COUNT) {
    return EFI_INVALID_PARAMETER;
  }
  // Without them the first write step would fault with the window open.
  if (!FlushAndFenceSupported()) {
    ConsolePrint(MemoryTestNoFlushOrFence);
    return EFI_UNSUPPORTED;
  }
  const UINT64 Top = End > MEMORY_TEST_ADDRESS_LIMIT ? MEMORY_TEST_ADDRESS_LIMIT : End;
  const UINT64 First =
      Start > Top ? Top : (Start + MEMORY_TEST_CHUNK - 1) & ~(MEMORY_TEST_CHUNK - 1);
  const UINT64 Last = Top & ~(MEMORY_TEST_CHUNK - 1);
  // An empty range is the caller's to give; one that is not empty yet holds no
  // chunk would otherwise print the start messages and test nothing.
  if (Start < End && First >= Last) {
    ConsolePrint(MemoryTestNoWholeChunk);
    return EFI_SUCCESS;
  }

  UINT32 RandomValues[MEMORY_TEST_RANDOM_VALUES];
  MEMORY_TEST_CONTEXT Context = {};
  Context.RandomValues = RandomValues;
  MemoryTestPrepareRandom(&Context);
  Context.WindowBaseMsr = FindWindowPair();
  Context.Start = First;
  Context.End = Last;
  MemoryTestSetAddressWidth(&Context, PhysicalAddressWidth());

  if (Recovery == nullptr) {
    RunTests(&Context, TestIndex);
    return EFI_SUCCESS;
  }
  // A fault in a test comes back here first, to close the window the test left
  // open. The caller's recovery point is put back before the window is closed,
  // so that a fault on the way goes straight there.
  const JUMP_BUFFER Outer = *Recovery;
  if (SetJump(Recovery) != 0) {
    *Recovery = Outer;
    CloseWriteBackWindow(&Context);
    LongJump(Recovery, 1);
  }
  RunTests(&Context, TestIndex);
  *Recovery = Outer;
  return EFI_SUCCESS;
}
