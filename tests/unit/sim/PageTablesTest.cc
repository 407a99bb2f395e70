// Page tables in host memory, read the way a two-level walk reads them.
#include <gtest/gtest.h>

#include "platform/chipset/ChipsetPower.h"
#include "sim/PageTables.h"
#include "sim/SimMachine.h"

namespace {

// Reads the simulator's page tables through plain pointers, following CR3, directory entry and
// table entry by hand, and checks which sleep types the firmware takes for a resume.
uint32_t Read(uint32_t Address) { return *reinterpret_cast<const uint32_t *>(Address); }

TEST(SimPageTables, AWalkThroughCr3FindsTheMapping) {
  sim::PageTables Tables;
  Tables.Map(0x00801234, 0x12345000, sim::PageTables::Present);
  const uint32_t Cr3 = Tables.Cr3();
  EXPECT_EQ(Cr3 & 0xFFF, 0u);
  const uint32_t Va = 0x00801234;
  // For 0x00801234 the directory index is 2 and the table index below is 1.
  const uint32_t Pde = Read((Cr3 & 0xFFFFF000) + 4 * (Va >> 22));
  EXPECT_EQ(Pde, Tables.Pde(Va));
  EXPECT_EQ(Pde & 3, 3u);
  const uint32_t Pte = Read((Pde & 0xFFFFF000) + 4 * ((Va >> 12) & 0x3FF));
  EXPECT_EQ(Pte, 0x12345001u);
  // This address has directory index 3, which nothing mapped.
  EXPECT_EQ(Tables.Pte(0x00C00000), 0u) << "no table there";
}

TEST(SimChipset, WakeFromSleepIsWhatTheFirmwareTests) {
  for (uint16_t Type : {5, 6, 7}) {
    sim::Machine M;
    M.EnableAcpi();
    M.SetWakeFromSleep(Type);
    // Type 7 is the one that powers the machine off, so waking from it is a fresh boot.
    EXPECT_EQ(IsResumingFromSleep(), Type != 7) << Type;
  }
}

}  // namespace
