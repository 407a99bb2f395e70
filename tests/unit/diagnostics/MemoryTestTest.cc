/*
 * Runs the memory tests against a simulated machine whose RAM can be made faulty, and judges them
 * by what they print, what they leave in the RAM and which registers and addresses they touch.
 * Most tests build a Bench, which joins machine and RAM and empties the shared console text, then
 * call MemoryTestRun and compare the text with lines built by Progress and Failure. Where order
 * matters, they read the machine's access logs instead. The last group looks at the MTRR pair that
 * is opened around each step and closed after it.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "diagnostics/memtest/MemoryTest.h"
#include "diagnostics/memtest/MemoryTestSteps.h"
#include "sim/SimMachine.h"
#include "tests/helpers/ConsoleFake.h"
#include "tests/unit/diagnostics/FakeMemory.h"

namespace {

// The smallest range a test will work on. BASE is a multiple of it, and of 256 MiB too, so a run
// that starts there prints a progress line for its first chunk.
constexpr uint32_t CHUNK = 0x200000;
constexpr uint32_t BASE = 0x10000000;
constexpr uint32_t MSR_MTRR_CAP = 0xFE;
constexpr uint32_t MSR_MTRR_DEF_TYPE = 0x2FF;
// RDRAND's feature flag in ECX of CPUID leaf 1.
constexpr uint32_t RDRAND_ECX_BIT = 1u << 30;

// Indexed by the test number given to MemoryTestRun, so the order has to follow that numbering.
// Used to label failed expectations.
const char *const TestNames[] = {"pattern",           "address",      "random",     "modulo-20",
                                 "moving inversions", "walking zero", "walking one"};

std::string Hex(uint32_t Value) {
  char Text[16];
  std::snprintf(Text, sizeof(Text), "0x%x", Value);
  return Text;
}

// Spells a failure line exactly as the code prints it. The random test's line has 24 spaces before
// "Read", the others 25, so the padding has to be chosen per test.
std::string Failure(uint32_t Expected, uint32_t Address, uint32_t Read, bool Random = false) {
  return "pattern = " + Hex(Expected) + ", failure at mem location " + Hex(Address) + "," +
         std::string(Random ? 24 : 25, ' ') + "Read " + Hex(Read) + "\n";
}

std::string Progress(uint32_t Address, uint32_t End) {
  return "testing location " + Hex(Address) + " // " + Hex(End) + " \n";
}

// Progress lines of a per-location pass over [First, End), ascending or not.
std::string LocationProgress(uint32_t First, uint32_t End, bool Descending = false) {
  std::string Text;
  // One line per 64 KiB, so a 2 MiB chunk gives 32. Descending from 0x10200000, the first line
  // names 0x101F0000 and the last 0x10000000; the end printed after the slashes stays the same.
  for (uint32_t Step = 0; Step < (End - First) / 0x10000; Step++) {
    Text += Progress(Descending ? End - 0x10000 * (Step + 1) : First + 0x10000 * Step, End);
  }
  return Text;
}

// Cuts the failure lines out of the whole output, newline included, so tests of faults need not
// spell out start messages and progress. "starting pattern test" does not match, as it lacks the
// equals sign.
std::vector<std::string> FailureLines(const std::string &Text) {
  std::vector<std::string> Lines;
  for (size_t At = Text.find("pattern = "); At != std::string::npos;
       At = Text.find("pattern = ", At + 1)) {
    Lines.push_back(Text.substr(At, Text.find('\n', At) + 1 - At));
  }
  return Lines;
}

// A machine whose MTRRs are on (default type uncached), so that the window
// really makes the test's writes write-back and the cache model holds them
// until they are flushed.
struct Bench {
  // Has to be declared before Memory: members are built in this order, and Memory's constructor is
  // handed the machine.
  sim::Machine Machine;
  fake::Memory Memory;
  Bench(uint32_t Base = BASE, uint32_t Size = CHUNK, bool Logs = false)
      : Memory(Machine, Base, Size) {
    Machine.KeepAccessLogs = Logs;
    Machine.WriteBackCache = true;
    // Bit 11 enables the MTRRs; the low byte, 0, is the uncached default type.
    Machine.Msrs[MSR_MTRR_DEF_TYPE] = 0x800;
    // The text outlives a single test, so without this a second Bench would see the output of the
    // one before.
    test_support::ConsolePrinted().clear();
  }
  // Looks at the eight base and mask pairs, 0x200 to 0x20F. It expects zeros, so it suits only
  // tests that set up no pair of their own.
  void ExpectMtrrsUnchanged() {
    for (uint32_t Msr = 0x200; Msr < 0x210; Msr++) {
      EXPECT_EQ(Machine.Msrs[Msr], 0u) << std::hex << Msr;
    }
  }
};

TEST(MemoryTestRun, AllSevenOverGoodMemoryPrintOnlyTheirMessagesAndProgress) {
  Bench Bed;
  EXPECT_EQ(MemoryTestRun(BASE, BASE + CHUNK, MEMORY_TEST_ALL, nullptr), EFI_SUCCESS);
  const uint32_t End = BASE + CHUNK;
  // The first three tests print progress by chunk, the others every 64 KiB. Modulo-20 goes through
  // the range twice upwards, and moving inversions once up and once down.
  const std::string Expected =
      "starting pattern test\n" + Progress(BASE, End) + "starting address test\n" +
      Progress(BASE, End) + "starting random test\n" + Progress(BASE, End) + "finished a loop\n" +
      "starting Modulo20 test\n" + LocationProgress(BASE, End) + LocationProgress(BASE, End) +
      "starting Moving Inversions test\n" + LocationProgress(BASE, End) +
      LocationProgress(BASE, End, true) +
      "starting walking zero test\ninitializing memory to one...\n" + LocationProgress(BASE, End) +
      "starting walking one test\ninitializing memory to zero...\n" + LocationProgress(BASE, End);
  EXPECT_EQ(test_support::ConsolePrinted(), Expected);
  // Every write was flushed out of the cache before it was read back, and the
  // window was closed each time.
  EXPECT_EQ(Bed.Machine.CachedLines(), 0u);
  Bed.ExpectMtrrsUnchanged();
  // Cell reads the RAM's own array, past the cache model and the faults, so a value still held in
  // a cache line would show up here as a mismatch.
  for (uint32_t Address = BASE; Address < End; Address += 4) {
    ASSERT_EQ(Bed.Memory.Cell(Address), 0u) << std::hex << Address;  // walking one's background
  }
}

TEST(MemoryTestRun, WhatEachTestLeavesInMemory) {
  // BASE leaves a remainder of 16 when divided by 20, so the first such dword is BASE + 4, not
  // BASE.
  const auto AtModulo = [](uint32_t Address) { return Address % 20 == 0; };
  struct Case {
    uint32_t Test;
    std::function<uint32_t(uint32_t Address)> Left;
  };
  // What remains is the last value each test wrote. Modulo-20 leaves two patterns: one at the
  // multiples of 20, its complement-like partner 0x7E7E7E7E everywhere else.
  const Case Cases[] = {
      {0, [](uint32_t) { return 0x5A5A5A5Au; }},
      {1, [](uint32_t Address) { return Address; }},
      {3, [&](uint32_t Address) { return AtModulo(Address) ? 0xE7E7E7E7u : 0x7E7E7E7Eu; }},
      {4, [](uint32_t) { return 0xE7E7E7E7u; }},
  };
  for (const Case &C : Cases) {
    Bench Bed;
    MemoryTestRun(BASE, BASE + CHUNK, C.Test, nullptr);
    EXPECT_TRUE(FailureLines(test_support::ConsolePrinted()).empty()) << TestNames[C.Test];
    EXPECT_EQ(Bed.Machine.CachedLines(), 0u) << TestNames[C.Test];
    for (uint32_t Address = BASE; Address < BASE + CHUNK; Address += 4) {
      ASSERT_EQ(Bed.Memory.Cell(Address), C.Left(Address))
          << TestNames[C.Test] << std::hex << " " << Address;
    }
  }
}

// The locations each per-location test reads, in order.
std::vector<uint32_t> Reads(const sim::Machine &Machine) {
  // Needs a Bench built with Logs, because the addresses come from MmioLog. Writes are skipped and
  // the order of the reads is kept.
  std::vector<uint32_t> Addresses;
  for (const sim::MmioAccess &Access : Machine.MmioLog) {
    if (!Access.Write) {
      Addresses.push_back(Access.Address);
    }
  }
  return Addresses;
}

TEST(MemoryTestRun, ModuloTwentyChecksExactlyTheMultiplesOfTwenty) {
  Bench Bed(BASE, CHUNK, true);
  MemoryTestRun(BASE, BASE + CHUNK, 3, nullptr);
  std::vector<uint32_t> Expected;
  for (uint32_t Address = BASE; Address < BASE + CHUNK; Address += 4) {
    if (Address % 20 == 0) {
      Expected.push_back(Address);
    }
  }
  EXPECT_EQ(Reads(Bed.Machine), Expected);
}

TEST(MemoryTestRun, MovingInversionsChecksUpwardsThenDownwardsFromTheLastDword) {
  Bench Bed(BASE, CHUNK, true);
  MemoryTestRun(BASE, BASE + CHUNK, 4, nullptr);
  std::vector<uint32_t> Expected;
  for (uint32_t Address = BASE; Address < BASE + CHUNK; Address += 4) {
    Expected.push_back(Address);
  }
  // Ends when Address drops to BASE - 4. With a base of 0 the unsigned subtraction would wrap and
  // the loop would not end.
  for (uint32_t Address = BASE + CHUNK - 4; Address >= BASE; Address -= 4) {
    Expected.push_back(Address);
  }
  EXPECT_EQ(Reads(Bed.Machine), Expected);
}

// Each test against a fault of the kind it is there to find, and some tests
// against faults they cannot see.
TEST(MemoryTestRun, EachTestFindsTheFaultItIsFor) {
  // The random values both preparations take: every byte has bit 1 clear.
  std::vector<uint32_t> Random;
  // Repeats one byte four times. Index 1 gives 37 = 0x25, so 0x25252525; index 2 gives 74 = 0x4A,
  // which the mask turns into 0x48, so 0x48484848.
  for (uint32_t Index = 0; Index < 2 * MEMORY_TEST_RANDOM_VALUES; Index++) {
    Random.push_back(0x01010101u * ((Index * 37) & 0xFD));
  }
  // The values are drawn once at the start of the run and again when the random test starts, so
  // the second half is the one in use. The offset into it counts bytes, not dwords, hence the
  // memcpy. The result is then XORed with the block's address.
  const auto RandomExpected = [&](uint32_t Chunk) {
    uint32_t Value;
    std::memcpy(&Value,
                reinterpret_cast<const uint8_t *>(Random.data() + MEMORY_TEST_RANDOM_VALUES) +
                    Chunk % MEMORY_TEST_RANDOM_VALUES,
                4);
    return Value ^ Chunk;
  };
  // Dword-aligned and well inside the chunk, so a test that looks only at the chunk's first dword
  // misses a fault here.
  const uint32_t Mid = BASE + 0x123454;
  // Rounds down to a multiple of 20: 0x10001000 becomes 0x10000FF4, a dword the modulo-20 test
  // checks.
  const uint32_t Seeded = (BASE + 0x1000) / 20 * 20;

  struct Case {
    const char *Fault;
    uint32_t Test;
    std::function<void(fake::Memory &)> Break;
    std::vector<std::string> Expected;
    uint32_t Base = BASE;
  };
  // An empty Expected list states that the test misses the fault. The first case clears bit 3 in
  // every dword read, yet the pattern test reports just the chunk's first one: 0xFFFFFFFF comes
  // back as 0xFFFFFFF7 and 0x5A5A5A5A as 0x5A5A5A52.
  const Case Cases[] = {
      {"bit 3 of the chunk's first dword stuck at 0",
       0,
       [](fake::Memory &M) { M.Read = [](uint32_t, uint32_t Held) { return Held & ~8u; }; },
       {Failure(0xFFFFFFFF, BASE, 0xFFFFFFF7), Failure(0x5A5A5A5A, BASE, 0x5A5A5A52)}},
      {"a bit stuck inside the chunk",
       0,
       [&](fake::Memory &M) {
         M.Read = [&](uint32_t A, uint32_t Held) { return A == Mid ? Held | 2 : Held; };
       },
       {}},
      {"a read of 0x200004 reaches 0x200000",
       0,
       [](fake::Memory &M) {
         // Both cells hold the same pattern, so reading the wrong one makes no difference to the
         // pattern test.
         M.Read = [&M](uint32_t A, uint32_t Held) {
           return A == 0x200004 ? M.Cell(0x200000) : Held;
         };
       },
       {},
       0x200000},
      {"a read of 0x200004 reaches 0x200000",
       1,
       [](fake::Memory &M) {
         // The same fault shows in the address test, where each dword holds its own address:
         // 0x200004 reads back as 0x200000.
         M.Read = [&M](uint32_t A, uint32_t Held) {
           return A == 0x200004 ? M.Cell(0x200000) : Held;
         };
       },
       {Failure(0x200004, 0x200004, 0x200000)},
       0x200000},
      {"a bit stuck inside the chunk",
       2,
       [&](fake::Memory &M) {
         // Sets bit 1, which is clear in every random byte and in the block address 0x10123400
         // that is XORed in, so the fault is bound to change the value.
         M.Read = [&](uint32_t A, uint32_t Held) { return A == Mid ? Held | 2 : Held; };
       },
       {Failure(RandomExpected(Mid & ~511u), Mid, RandomExpected(Mid & ~511u) | 2, true)}},
      {"a write of the next dword clears bit 0",
       3,
       [&](fake::Memory &M) {
         // The neighbour is not a multiple of 20, so writing it disturbs a dword that is checked:
         // 0xE7 has bit 0 set and becomes 0xE6.
         M.AfterWrite = [&](uint32_t A, uint32_t) {
           if (A == Seeded + 4) {
             M.Cell(Seeded) &= ~1u;
           }
         };
       },
       {Failure(0xE7E7E7E7, Seeded, 0xE7E7E7E6)}},
      {"a write of the dword below flips bit 5",
       4,
       [&](fake::Memory &M) {
         // Going up, the write to Mid flips the bit before Mid + 4 is read, and 0xE7 ^ 0x20 is
         // 0xC7. Going down, Mid + 4 is read before Mid is reached, so a single failure is
         // expected.
         M.AfterWrite = [&](uint32_t A, uint32_t) {
           if (A == Mid) {
             M.Cell(Mid + 4) ^= 0x20;
           }
         };
       },
       {Failure(0xE7E7E7E7, Mid + 4, 0xE7E7E7C7)}},
      {"bit 7 reads 1 between bits 6 and 8 at 1",
       5,
       [&](fake::Memory &M) {
         // 0x140 is bits 6 and 8. The fault alters a value only when bit 7 is the lone zero among
         // the three, which walking zero produces once, with 0xFFFFFF7F.
         M.Read = [&](uint32_t A, uint32_t Held) {
           return A == Mid && (Held & 0x140) == 0x140 ? Held | 0x80 : Held;
         };
       },
       {Failure(0xFFFFFF7F, Mid, 0xFFFFFFFF)}},
      {"bit 7 reads 0 between bits 6 and 8 at 0",
       6,
       [&](fake::Memory &M) {
         // The mirror image: the fault shows only when bit 7 is the lone one, so walking one
         // reports 0x80 read as 0.
         M.Read = [&](uint32_t A, uint32_t Held) {
           return A == Mid && (Held & 0x140) == 0 ? Held & ~0x80u : Held;
         };
       },
       {Failure(0x80, Mid, 0)}},
  };
  for (const Case &C : Cases) {
    Bench Bed(C.Base);
    // Has to be in place before the run, which draws its first set of values before any test
    // starts.
    Bed.Machine.RdRandValues.assign(Random.begin(), Random.end());
    C.Break(Bed.Memory);
    MemoryTestRun(C.Base, C.Base + CHUNK, C.Test, nullptr);
    EXPECT_EQ(FailureLines(test_support::ConsolePrinted()), C.Expected)
        << TestNames[C.Test] << ": " << C.Fault;
  }
}

TEST(MemoryTestRun, AnAddressLineStuckAtOneIsSeenAtEveryAliasedDword) {
  Bench Bed;
  // Bit 20 always reads as 1, so an address in the lower MiB shares its cell with the one 1 MiB
  // above.
  Bed.Memory.Decode = [](uint32_t Address) { return Address | 0x100000; };
  MemoryTestRun(BASE, BASE + CHUNK, 1, nullptr);
  const std::vector<std::string> Lines = FailureLines(test_support::ConsolePrinted());
  // The upper MiB is written last and reads back its own addresses. Each of the 262144 dwords in
  // the lower MiB finds the address of its alias instead.
  ASSERT_EQ(Lines.size(), 0x100000u / 4);
  EXPECT_EQ(Lines.front(), Failure(BASE, BASE, BASE + 0x100000));
  EXPECT_EQ(Lines.back(), Failure(BASE + 0xFFFFC, BASE + 0xFFFFC, BASE + 0x1FFFFC));
}

TEST(MemoryTestRun, MismatchesInTheLegacyHoleAreNotReported) {
  Bench Bed(0, CHUNK);
  // One address inside the hole from 0xA0000 to 0xFFFFF, and the dwords directly below and above
  // it. Flipping bit 0 of a dword-aligned address adds 1, as in 0x9FFFD.
  Bed.Memory.Read = [](uint32_t Address, uint32_t Held) {
    return Address == 0xB8000 || Address == 0x9FFFC || Address == 0x100000 ? Held ^ 1 : Held;
  };
  MemoryTestRun(0, CHUNK, 1, nullptr);
  EXPECT_EQ(FailureLines(test_support::ConsolePrinted()),
            (std::vector<std::string>{Failure(0x9FFFC, 0x9FFFC, 0x9FFFD),
                                      Failure(0x100000, 0x100000, 0x100001)}));
}

TEST(MemoryTestRun, EmptyRangesPrintOnlyTheStartMessages) {
  const std::string AllStarts =
      "starting pattern test\nstarting address test\nstarting random test\nfinished a loop\n"
      "starting Modulo20 test\nstarting Moving Inversions test\n"
      "starting walking zero test\ninitializing memory to one...\n"
      "starting walking one test\ninitializing memory to zero...\n";
  struct Case {
    uint64_t Start;
    uint64_t End;
  };
  // An end equal to the start and an end before it are both empty ranges, which count as success.
  const Case Cases[] = {{BASE, BASE}, {BASE + CHUNK, BASE}};
  for (const Case &C : Cases) {
    Bench Bed;
    EXPECT_EQ(MemoryTestRun(C.Start, C.End, MEMORY_TEST_ALL, nullptr), EFI_SUCCESS);
    EXPECT_EQ(test_support::ConsolePrinted(), AllStarts) << std::hex << C.Start << "-" << C.End;
    EXPECT_EQ(Bed.Memory.Writes, 0u);
  }
}

// A range with bytes in it but no whole 2 MiB chunk below 4 GiB: one line says
// so, and no test starts, writes or opens the window.
TEST(MemoryTestRun, ARangeWithoutAWholeChunkSaysSoAndTestsNothing) {
  struct Case {
    uint64_t Start;
    uint64_t End;
  };
  // In turn: 2 MiB long but straddling a chunk boundary, shifted by one dword, one dword short,
  // starting in the last MiB below 4 GiB, and wholly above 4 GiB.
  const Case Cases[] = {{0x100000, 0x300000},
                        {BASE + 4, BASE + CHUNK + 4},
                        {BASE, BASE + CHUNK - 4},
                        {0xFFF00000, 0x100100000ull},
                        {0x100000000ull, 0x100400000ull}};
  for (const Case &C : Cases) {
    for (uint32_t Test : {MEMORY_TEST_ALL, 1u}) {
      // Shifted right by 4 so that starts at or above 4 GiB still fit Hex's 32 bits.
      SCOPED_TRACE(Hex((uint32_t)(C.Start >> 4)) + " " + std::to_string(Test));
      Bench Bed(BASE, CHUNK, true);
      EXPECT_EQ(MemoryTestRun(C.Start, C.End, Test, nullptr), EFI_SUCCESS);
      EXPECT_EQ(test_support::ConsolePrinted(), MemoryTestNoWholeChunk);
      EXPECT_EQ(Bed.Memory.Writes, 0u);
      // The log holds reads as well as writes, so this also rules out a search for a free MTRR
      // pair.
      EXPECT_TRUE(Bed.Machine.MsrLog.empty());
    }
  }
  // The loop compares with the constant itself, so the wording is pinned here once.
  EXPECT_EQ(std::string(MemoryTestNoWholeChunk),
            "no whole 2 MiB chunk below 4 GiB in the range, nothing tested\n");
}

// A processor without CLFLUSH (QEMU's qemu32) or without MFENCE as well (its
// pentium3), which raise #UD there: a line says so, and nothing runs, so no
// fault leaves the window open.
TEST(MemoryTestRun, WithoutClflushOrMfenceNothingRuns) {
  constexpr uint32_t CLFLUSH_EDX_BIT = 1u << 19;
  // MFENCE came with SSE2 and has no CPUID flag of its own, so this bit stands for it.
  constexpr uint32_t SSE2_EDX_BIT = 1u << 26;
  for (uint32_t Missing : {CLFLUSH_EDX_BIT, SSE2_EDX_BIT, CLFLUSH_EDX_BIT | SSE2_EDX_BIT}) {
    SCOPED_TRACE(Hex(Missing));
    Bench Bed(BASE, CHUNK, true);
    Bed.Machine.Cpuid[1][3] &= ~Missing;
    // Makes the simulated instructions obey the cleared bits, so a CLFLUSH or MFENCE that was
    // executed all the same would raise an exception and be seen below.
    Bed.Machine.InstructionsFollowCpuid = true;
    EFI_STATUS Status = EFI_SUCCESS;
    // Run reports how the code ended, so a fault shows as something other than Returned; the
    // status has to be carried out through the captured variable.
    const sim::RunResult Run =
        Bed.Machine.Run([&] { Status = MemoryTestRun(BASE, BASE + CHUNK, 0, nullptr); });
    EXPECT_EQ(Run.End, sim::RunEnd::Returned);
    EXPECT_EQ(Status, EFI_UNSUPPORTED);
    EXPECT_EQ(test_support::ConsolePrinted(), MemoryTestNoFlushOrFence);
    EXPECT_TRUE(Bed.Machine.Exceptions.empty());
    EXPECT_TRUE(Bed.Machine.MsrLog.empty());
    EXPECT_EQ(Bed.Memory.Writes, 0u);
  }
  EXPECT_EQ(std::string(MemoryTestNoFlushOrFence), "quitting, clflush or mfence not supported\n");
}

TEST(MemoryTestRun, WithoutRdrandTheRandomTestQuitsAtItsStart) {
  Bench Bed;
  // Index 2 of a leaf is ECX.
  Bed.Machine.Cpuid[1][2] &= ~RDRAND_ECX_BIT;
  // An empty range keeps progress out of the text. The message comes twice, before the first test
  // and again in the random test, and has no newline, so the next text follows directly. "finished
  // a loop" is missing because the random test stops early.
  MemoryTestRun(BASE, BASE, MEMORY_TEST_ALL, nullptr);
  EXPECT_EQ(test_support::ConsolePrinted(),
            "quitting, rdrand not supported"
            "starting pattern test\nstarting address test\n"
            "starting random test\nquitting, rdrand not supported"
            "starting Modulo20 test\nstarting Moving Inversions test\n"
            "starting walking zero test\ninitializing memory to one...\n"
            "starting walking one test\ninitializing memory to zero...\n");
  test_support::ConsolePrinted().clear();
  MemoryTestRun(BASE, BASE + CHUNK, 2, nullptr);
  EXPECT_EQ(test_support::ConsolePrinted(),
            "quitting, rdrand not supported"
            "starting random test\nquitting, rdrand not supported");
  // Covers both runs, including the second, which was given a whole chunk.
  EXPECT_EQ(Bed.Memory.Writes, 0u);
}

TEST(MemoryTestRun, AnUnknownTestIsRefusedBeforeAnythingHappens) {
  Bench Bed(BASE, CHUNK, true);
  // Tests are numbered 0 to 6, so 7 is the first number out of range.
  EXPECT_EQ(MemoryTestRun(BASE, BASE + CHUNK, 7, nullptr), EFI_INVALID_PARAMETER);
  EXPECT_EQ(MemoryTestRun(BASE, BASE + CHUNK, 0xFFFFFFFE, nullptr), EFI_INVALID_PARAMETER);
  EXPECT_EQ(test_support::ConsolePrinted(), "");
  EXPECT_TRUE(Bed.Machine.MsrLog.empty());
  EXPECT_TRUE(Bed.Machine.MmioLog.empty());
}

TEST(MemoryTestRun, ProgressEvery256MiBOfChunks) {
  Bench Bed(BASE, CHUNK);
  // Both runs add to the same console text, since only the Bench's constructor clears it.
  MemoryTestRun(BASE, BASE + CHUNK, 0, nullptr);
  MemoryTestRun(BASE, BASE + CHUNK, 1, nullptr);
  EXPECT_EQ(test_support::ConsolePrinted(),
            "starting pattern test\ntesting location 0x10000000 // 0x10200000 \n"
            "starting address test\ntesting location 0x10000000 // 0x10200000 \n");
}

// The range is narrowed to the whole 2 MiB chunks inside it below 4 GiB: nothing
// outside what was given is written, nothing wraps around to low memory.
TEST(MemoryTestRun, WritesStayInsideTheRangeGiven) {
  {
    sim::Machine Machine;
    fake::Memory Memory(Machine, BASE, 3 * CHUNK);
    test_support::ConsolePrinted().clear();
    // The start rounds up from BASE + 1 MiB to BASE + 2 MiB and the end down from BASE + 5 MiB to
    // BASE + 4 MiB, which leaves the middle chunk alone.
    MemoryTestRun(BASE + 0x100000, BASE + 3 * CHUNK - 0x100000, 1, nullptr);
    for (uint32_t Address = BASE; Address < BASE + 3 * CHUNK; Address += 4) {
      const bool Inside = Address >= BASE + CHUNK && Address < BASE + 2 * CHUNK;
      ASSERT_EQ(Memory.Cell(Address), Inside ? Address : 0u) << std::hex << Address;
    }
    EXPECT_TRUE(FailureLines(test_support::ConsolePrinted()).empty());
  }
  {
    sim::Machine Machine;
    fake::Memory Top(Machine, 0xFFE00000, CHUNK);
    // Catches writes whose address wrapped past 4 GiB to 0, where the part of the range above 4
    // GiB would land if cut to 32 bits.
    fake::Memory Low(Machine, 0, CHUNK);
    test_support::ConsolePrinted().clear();
    MemoryTestRun(0xFFE00000, 0x100000000ull + CHUNK, 1, nullptr);
    EXPECT_EQ(Low.Writes, 0u);
    // One write per dword of the single chunk that is left. Its address is not a multiple of 256
    // MiB, so no progress line is due.
    EXPECT_EQ(Top.Writes, CHUNK / 4);
    EXPECT_EQ(test_support::ConsolePrinted(),
              "starting address test\n");  // no failure, no progress line
  }
}

struct MsrWrite {
  uint32_t Index;
  uint64_t Value;
  bool operator==(const MsrWrite &) const = default;
};

// Drops the reads and keeps the order, which the window tests compare as strictly as the values.
std::vector<MsrWrite> MsrWrites(const sim::Machine &Machine) {
  std::vector<MsrWrite> Writes;
  for (const sim::MsrAccess &Access : Machine.MsrLog) {
    if (Access.Write) {
      Writes.push_back({Access.Index, Access.Value});
    }
  }
  return Writes;
}

// GoogleTest finds this by its name and argument type, and uses it to print an MsrWrite in a
// failed comparison.
void PrintTo(const MsrWrite &Write, std::ostream *Out) {
  *Out << std::hex << "wrmsr 0x" << Write.Index << " <- 0x" << Write.Value;
}

TEST(WriteBackWindow, CoversTheStepWithAWriteBackRangeOfAtLeastAPage) {
  struct Case {
    uint64_t Address;
    uint64_t Extent;
    uint32_t Width;
    uint64_t Base;
    uint64_t Mask;
  };
  // The base is the address rounded down to the block size, with type 6, write-back, in its low
  // bits. The mask is the address width's ones above the block size, plus the valid bit 0x800: for
  // 2 MiB at 36 bits, 0xFFFE00000 + 0x800. Extents below 4 KiB are raised to a page.
  const Case Cases[] = {
      {0x10000000, CHUNK, 36, 0x10000006, 0xFFFE00800},
      {0x10000000, CHUNK, 39, 0x10000006, 0x7FFFE00800},
      {0x10123454, 4, 36, 0x10123006, 0xFFFFFF800},
      {0x10000200, 512, 36, 0x10000006, 0xFFFFFF800},
      {0x10000FFE, 4, 36, 0x10000006, 0xFFFFFE800},  // across a page: the 8 KiB block
      {0xFFE00000, CHUNK, 32, 0xFFE00006, 0xFFE00800},
  };
  for (const Case &C : Cases) {
    sim::Machine Machine;
    MEMORY_TEST_CONTEXT Context = {};
    // Must come before the window is opened, because the mask is cut to this width.
    MemoryTestSetAddressWidth(&Context, C.Width);
    Context.WindowBaseMsr = 0x204;
    OpenWriteBackWindow(&Context, C.Address, C.Extent);
    CloseWriteBackWindow(&Context);
    // The valid bit is in the mask register, so opening writes the base first and closing clears
    // the mask first. The pair is then never valid with a wrong base.
    EXPECT_EQ(MsrWrites(Machine),
              (std::vector<MsrWrite>{{0x204, C.Base}, {0x205, C.Mask}, {0x205, 0}, {0x204, 0}}))
        << std::hex << C.Address << " " << C.Extent;
  }
}

TEST(WriteBackWindow, TheFirstFreePairBeforeTheLastOneOrNone) {
  struct Case {
    uint64_t Capabilities;
    uint32_t ValidPairs;  // pairs 0 .. ValidPairs - 1 already in use
    uint32_t Window;      // the base MSR the test writes, 0 for none
  };
  // The low byte of the capabilities counts the pairs. With 8, the last one is left alone, so pair
  // 6 (0x20C) is the highest choice and 7 used pairs leave none. With 1, the only pair is also the
  // last.
  const Case Cases[] = {
      {0x508, 0, 0x200}, {0x508, 1, 0x202}, {0x508, 6, 0x20C}, {0x508, 7, 0},
      {0x500, 0, 0},     {0x501, 0, 0},     {0x502, 0, 0x200},
  };
  for (const Case &C : Cases) {
    Bench Bed(BASE, CHUNK, true);
    Bed.Machine.Msrs[MSR_MTRR_CAP] = C.Capabilities;
    for (uint32_t Pair = 0; Pair < C.ValidPairs; Pair++) {
      // 0x800 in the mask is the valid bit, which is what marks the pair as in use.
      Bed.Machine.Msrs[0x201 + 2 * Pair] = 0xFFF000800;
      Bed.Machine.Msrs[0x200 + 2 * Pair] = 0xFFF00000;  // uncached, far from the test
    }
    MemoryTestRun(BASE, BASE + CHUNK, 0, nullptr);
    const std::vector<MsrWrite> Writes = MsrWrites(Bed.Machine);
    EXPECT_TRUE(FailureLines(test_support::ConsolePrinted()).empty());
    // Without a free pair the test still runs and still finds good memory good; it just leaves the
    // MTRRs alone.
    if (C.Window == 0) {
      EXPECT_TRUE(Writes.empty()) << std::hex << C.Capabilities << " " << C.ValidPairs;
      continue;
    }
    // Four chunk steps, each opening and closing the window.
    ASSERT_EQ(Writes.size(), 16u) << std::hex << C.Capabilities << " " << C.ValidPairs;
    EXPECT_EQ(Writes[0], (MsrWrite{C.Window, BASE | 6}));
    EXPECT_EQ(Writes[1], (MsrWrite{C.Window + 1, 0xFFFE00800}));
    EXPECT_EQ(Writes[2], (MsrWrite{C.Window + 1, 0}));
    EXPECT_EQ(Writes[3], (MsrWrite{C.Window, 0}));
  }
}

TEST(WriteBackWindow, TheAddressWidthComesFromCpuidWhenItIsThere) {
  struct Case {
    uint32_t ExtendedMax;
    uint32_t AddressSizes;
    uint64_t Mask;
  };
  // The low byte of EAX in leaf 0x80000008 is the width: 0x27 is 39 bits, 0x30 is 48. In the last
  // case the highest extended leaf is 0x80000007, so the 0x30 has to be ignored and the width
  // falls back to 36.
  const Case Cases[] = {{0x8000000A, 0x27, 0x7FFFE00800},
                        {0x80000008, 0x30, 0xFFFFFFE00800},
                        {0x80000007, 0x30, 0xFFFE00800}};
  for (const Case &C : Cases) {
    Bench Bed(BASE, CHUNK, true);
    Bed.Machine.Cpuid[0x80000000][0] = C.ExtendedMax;
    Bed.Machine.Cpuid[0x80000008][0] = C.AddressSizes;
    MemoryTestRun(BASE, BASE + CHUNK, 1, nullptr);
    const std::vector<MsrWrite> Writes = MsrWrites(Bed.Machine);
    ASSERT_GE(Writes.size(), 2u);
    // The second write is the first window's mask, the one value that depends on the width.
    EXPECT_EQ(Writes[1], (MsrWrite{0x201, C.Mask})) << std::hex << C.ExtendedMax;
  }
}

}  // namespace
