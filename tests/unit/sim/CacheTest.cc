// The write-back cache model: writes the MTRRs make write-back wait in the cache
// for CLFLUSH; uncached reads do not see them.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "platform/Mmio.h"
#include "platform/Processor.h"
#include "sim/SimMachine.h"

namespace {

constexpr uint32_t MSR_MTRR_DEF_TYPE = 0x2FF;
constexpr uint32_t REGION = 0x20000000;

// RAM behind an MMIO region, so the test sees what reached memory.
struct Ram {
  std::vector<uint32_t> Dwords = std::vector<uint32_t>(0x4000 / 4);
  explicit Ram(sim::Machine &M) {
    M.AddMmioRegion({REGION, 0x4000,
                     [this](uint32_t Address, uint8_t) { return Dwords[(Address - REGION) / 4]; },
                     [this](uint32_t Address, uint8_t, uint32_t Value) {
                       Dwords[(Address - REGION) / 4] = Value;
                     }});
  }
};

void WriteBackRange(uint32_t Pair, uint64_t Base, uint64_t Mask) {
  AsmWriteMsr64(0x200 + 2 * Pair, (uint32_t)Base | 6, 0);
  AsmWriteMsr64(0x201 + 2 * Pair, (uint32_t)Mask | 0x800, (uint32_t)(Mask >> 32));
}

TEST(SimCache, WritesInWriteBackMemoryWaitForTheFlush) {
  sim::Machine M;
  M.WriteBackCache = true;
  M.Msrs[MSR_MTRR_DEF_TYPE] = 0x800;  // on, default uncached
  Ram Memory(M);
  WriteBackRange(0, REGION, 0xFFFFFF000);

  MmioWrite32(REGION + 0x44, 0x11223344);
  EXPECT_EQ(Memory.Dwords[0x44 / 4], 0u) << "held in the cache";
  EXPECT_EQ(MmioRead32(REGION + 0x44), 0x11223344u) << "write-back reads see the line";
  EXPECT_EQ(M.CachedLines(), 1u);
  MmioWrite32(REGION + 0x1000, 5);  // the next page is uncached: straight to memory
  EXPECT_EQ(Memory.Dwords[0x1000 / 4], 5u);

  // With the range gone an uncached read goes to memory, which is still old.
  AsmWriteMsr64(0x201, 0, 0);
  EXPECT_EQ(MmioRead32(REGION + 0x44), 0u);
  AsmFlushCacheLine(REGION + 0x40);  // any address in the line
  EXPECT_EQ(Memory.Dwords[0x44 / 4], 0x11223344u);
  EXPECT_EQ(MmioRead32(REGION + 0x44), 0x11223344u);
  EXPECT_EQ(M.CachedLines(), 0u);
  EXPECT_EQ(M.FlushedLines, (std::vector<uint32_t>{REGION + 0x40}));
}

TEST(SimCache, OnlyEnabledWriteBackMemoryIsCached) {
  struct Case {
    const char *What;
    uint64_t DefType;
    uint32_t Address;
    bool Cached;
  };
  const Case Cases[] = {
      {"MTRRs off", 0x006, REGION, false},
      {"default write-back", 0x806, REGION + 0x2000, true},
      {"write-back range", 0x800, REGION, true},
      {"outside the write-back range", 0x800, REGION + 0x2000, false},
      {"uncached range over write-back", 0x806, REGION + 0x1000, false},
      {"fixed ranges cover the first MiB", 0xC06, 0x80000, false},
  };
  for (const Case &C : Cases) {
    sim::Machine M;
    M.WriteBackCache = true;
    M.Msrs[MSR_MTRR_DEF_TYPE] = C.DefType;
    M.AddMmioRegion({0x80000, 4, nullptr, nullptr});
    Ram Memory(M);
    WriteBackRange(0, REGION, 0xFFFFFE000);    // 8 KiB write-back
    AsmWriteMsr64(0x202, REGION + 0x1000, 0);  // its second page uncached
    AsmWriteMsr64(0x203, 0xFFFFF000 | 0x800, 0xF);
    MmioWrite32(C.Address, 1);
    EXPECT_EQ(M.CachedLines(), C.Cached ? 1u : 0u) << C.What;
  }
}

TEST(SimCache, OffByDefaultAsInQemu) {
  sim::Machine M;
  M.Msrs[MSR_MTRR_DEF_TYPE] = 0x806;
  Ram Memory(M);
  MmioWrite32(REGION, 7);
  EXPECT_EQ(Memory.Dwords[0], 7u);
  EXPECT_EQ(M.CachedLines(), 0u);
}

}  // namespace
