// The memory test suite: seven classic algorithms over a range of physical
// memory, each write made write-back cacheable through a free variable-range MTRR
// pair and flushed with CLFLUSH before it is read back. Every location that holds
// the wrong value prints one line on the console; nothing else is kept.
#pragma once

#include "EfiTypes.h"

constexpr UINT32 MEMORY_TEST_ALL = 0xFFFFFFFF;
constexpr UINT32 MEMORY_TEST_COUNT = 7;

extern "C" {
// Tests [Start, End) with test TestIndex (0 pattern, 1 address, 2 random,
// 3 modulo-20, 4 moving inversions, 5 walking zero, 6 walking one), or all seven
// in that order. The range is overwritten. Only whole 2 MiB chunks below 4 GiB
// are tested: a range that is not made of them is narrowed to the ones inside
// it. EFI_INVALID_PARAMETER, with nothing done, for another TestIndex.
EFI_STATUS MemoryTestRun(UINT64 Start, UINT64 End, UINT32 TestIndex);
}
