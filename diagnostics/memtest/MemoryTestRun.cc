// The runner: the random table, the free MTRR pair, the range and the table of
// the seven tests.
#include "console/output/ConsoleOutput.h"
#include "diagnostics/memtest/MemoryTest.h"
#include "diagnostics/memtest/MemoryTestSteps.h"

namespace {

constexpr UINT32 MSR_MTRR_CAP = 0xFE;
constexpr UINT32 MSR_MTRR_PHYS_BASE0 = 0x200;
constexpr UINT64 MTRR_VALID = 1u << 11;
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

}  // namespace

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
extern "C" EFI_STATUS MemoryTestRun(UINT64 Start, UINT64 End, UINT32 TestIndex) {
  if (TestIndex != MEMORY_TEST_ALL && TestIndex >= MEMORY_TEST_COUNT) {
    return EFI_INVALID_PARAMETER;
  }
  UINT32 RandomValues[MEMORY_TEST_RANDOM_VALUES];
  MEMORY_TEST_CONTEXT Context = {};
  Context.RandomValues = RandomValues;
  MemoryTestPrepareRandom(&Context);
  Context.WindowBaseMsr = FindWindowPair();

  if (End > MEMORY_TEST_ADDRESS_LIMIT) {
    End = MEMORY_TEST_ADDRESS_LIMIT;
  }
  Context.Start = Start > End ? End : (Start + MEMORY_TEST_CHUNK - 1) & ~(MEMORY_TEST_CHUNK - 1);
  Context.End = End & ~(MEMORY_TEST_CHUNK - 1);
  MemoryTestSetAddressWidth(&Context, PhysicalAddressWidth());

  if (TestIndex == MEMORY_TEST_ALL) {
    for (const MEMORY_TEST &Test : MemoryTests) {
      RunOne(&Context, Test);
    }
  } else {
    RunOne(&Context, MemoryTests[TestIndex]);
  }
  return EFI_SUCCESS;
}
