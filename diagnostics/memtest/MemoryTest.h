// The memory test suite: seven classic algorithms over a range of physical
// memory, each write made write-back cacheable through a free variable-range MTRR
// pair and flushed with CLFLUSH before it is read back. Every location that holds
// the wrong value prints one line on the console; nothing else is kept.
#pragma once

#include "EfiTypes.h"
#include "platform/JumpBuffer.h"

constexpr UINT32 MEMORY_TEST_ALL = 0xFFFFFFFF;
constexpr UINT32 MEMORY_TEST_COUNT = 7;

// What the runner says when it tests nothing: the processor lacks an instruction
// every test uses, or the range holds none of the chunks the tests write.
extern const CHAR8 MemoryTestNoFlushOrFence[];
extern const CHAR8 MemoryTestNoWholeChunk[];

extern "C" {
// Tests [Start, End) with test TestIndex (0 pattern, 1 address, 2 random,
// 3 modulo-20, 4 moving inversions, 5 walking zero, 6 walking one), or all seven
// in that order. The range is overwritten. Only whole 2 MiB chunks below 4 GiB
// are tested: a range that is not made of them is narrowed to the ones inside
// it, and one that holds none is said so, with nothing tested. EFI_INVALID_PARAMETER,
// with nothing done, for another TestIndex; EFI_UNSUPPORTED, with its line, on
// a processor without CLFLUSH or MFENCE.
//
// Recovery, when not null, is where a fault inside the tests goes (the console's
// recovery point): the runner holds it for the run, closes the write-back window
// when a fault comes back there, and goes on to the caller's recovery. No MTRR
// change outlives the run.
EFI_STATUS MemoryTestRun(UINT64 Start, UINT64 End, UINT32 TestIndex, JUMP_BUFFER *Recovery);
}
