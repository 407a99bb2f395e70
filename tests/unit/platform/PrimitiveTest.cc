// The portable primitives: PCI configuration cycles, the 64-bit MMIO order, the
// byte copy, the time stamp and the RDRAND test.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "platform/MemoryBytes.h"
#include "platform/Mmio.h"
#include "platform/PciConfig.h"
#include "platform/Processor.h"
#include "sim/SimMachine.h"

namespace {

using sim::MmioAccess;
using sim::PortAccess;
using Log = std::vector<PortAccess>;

// Exercises free functions that reach ports, MMIO and processor features directly, without a PPI
// object or services table. The PCI functions take a ready CONFIG_ADDRESS value and move whole
// dwords through 0xCFC, doing byte work in software. The tests therefore compare the exact
// sequence of logged accesses as well as the values, because an extra or reordered access can
// matter to hardware even when the result is right.
constexpr PortAccess AddressWrite(uint32_t Address) { return {0xCF8, 4, true, Address}; }

TEST(PciConfig, MisalignedDwordAccessTouchesNoPort) {
  sim::Machine M;
  // Offset 2 is not a dword boundary. The refused read returns all ones, the same value an absent
  // device gives, so a caller cannot tell the two apart.
  EXPECT_EQ(PciConfigRead32(0x8000F802), 0xFFFFFFFFu);
  PciConfigWrite32(0x8000F841, 0x1800);
  EXPECT_TRUE(M.PortLog.empty());
  EXPECT_EQ(M.PciFunction(0, 31, 0)[0x41], 0) << "nothing written";
}

TEST(PciConfig, ByteReadTakesItsLaneOfTheAlignedDword) {
  sim::Machine M;
  EXPECT_EQ(PciConfigRead8(0x8000F802), 0x18) << "bits 23:16 of 0x29188086";
  EXPECT_EQ(PciConfigRead8(0x8000F803), 0x29);
  // The low two bits are removed from the address and used as a shift: offset 2 shifts by 16. The
  // dword is fetched again for the second byte; nothing is cached.
  EXPECT_EQ(M.PortLog, (Log{AddressWrite(0x8000F800),
                            {0xCFC, 4, false, 0x29188086},
                            AddressWrite(0x8000F800),
                            {0xCFC, 4, false, 0x29188086}}));
}

TEST(PciConfig, ByteWriteRewritesTheDwordWithOnlyItsLaneChanged) {
  sim::Machine M;
  uint8_t *Lpc = M.PciFunction(0, 31, 0);
  const uint8_t Old[4] = {0xDD, 0xCC, 0xBB, 0xAA};
  std::memcpy(Lpc + 0xA4, Old, 4);
  // Offset 0xA5 is lane 1, bits 15:8, so 0xCC becomes 0x12. The other three bytes are written back
  // as read, which means their registers see a write too.
  PciConfigWrite8(0x8000F8A5, 0x12);
  EXPECT_EQ(M.PortLog, (Log{AddressWrite(0x8000F8A4),
                            {0xCFC, 4, false, 0xAABBCCDD},
                            AddressWrite(0x8000F8A4),
                            {0xCFC, 4, true, 0xAABB12DD}}));
}

TEST(Mmio, SixtyFourBitAccessesAreTwoDwordsInTheirOrder) {
  sim::Machine M;
  alignas(8) uint32_t Register[2] = {0x11111111, 0x22222222};
  uint32_t Base = (uint32_t)(uintptr_t)Register;
  // The write sends the high dword first and the read takes the low dword first, so the log is not
  // symmetrical.
  MmioWrite64(Base, 0xAAAAAAAABBBBBBBBull);
  EXPECT_EQ(MmioRead64(Base), 0xAAAAAAAABBBBBBBBull);
  EXPECT_EQ(M.MmioLog, (std::vector<MmioAccess>{{Base + 4, 4, true, 0xAAAAAAAA},
                                                {Base, 4, true, 0xBBBBBBBB},
                                                {Base, 4, false, 0xBBBBBBBB},
                                                {Base + 4, 4, false, 0xAAAAAAAA}}));
}

TEST(Mmio, FlashTopAndChipsetRegisterAreRegionsNotMemory) {
  sim::Machine M;
  // FlashTop[0] is the byte at 0xFFFFFF80. The word is read low byte first, so 0x44 and 0x42 give
  // 0x4244.
  M.FlashTop[0] = 0x44;
  M.FlashTop[1] = 0x42;
  EXPECT_EQ(MmioRead16(0xFFFFFF80), 0x4244);
  MmioWrite32(0xFFFFFF80, 0);
  EXPECT_EQ(MmioRead8(0xFFFFFF80), 0x44) << "the flash is read-only";

  // Only bits set in the mask can be changed by a write: 0x0003 & 0xFFFE leaves 0x0002.
  M.ChipsetRegisterWriteMask = 0xFFFE;
  MmioWrite16(0xFED1FF02, 0x0003);
  EXPECT_EQ(MmioRead16(0xFED1FF02), 0x0002) << "bit 0 does not stick here";
}

TEST(CopyMemBytes, OverlappingMovesMatchACopyThroughATemporary) {
  struct Case {
    int Destination;
    int Source;
    UINT32 Length;
    const char *Expected;
  } Cases[] = {
      {1, 0, 4, "aabcdfgh"},  // up by one: no smearing of 'a'
      {0, 1, 4, "bcdeefgh"},  // down by one
      {3, 0, 5, "abcabcde"}, {0, 3, 5, "defghfgh"}, {2, 2, 4, "abcdefgh"},  // same place
      {0, 4, 0, "abcdefgh"},                                                // nothing
  };
  for (const Case &C : Cases) {
    // Every case starts from fresh text and stays within the eight letters, so the terminator
    // survives for the string comparison. For 3 <- 0 with length 5, a plain upward copy would
    // overwrite 'd' and 'e' before reading them and end in "abcabcab".
    char Buffer[9] = "abcdefgh";
    EXPECT_EQ(CopyMemBytes(Buffer + C.Destination, Buffer + C.Source, C.Length),
              Buffer + C.Destination);
    EXPECT_STREQ(Buffer, C.Expected) << C.Destination << " <- " << C.Source;
  }
}

TEST(Processor, TimeStampAndRdRandSupport) {
  sim::Machine M;
  UINT64 First = 0, Second = 0;
  EXPECT_EQ(ReadTimeStamp(&First), EFI_SUCCESS);
  EXPECT_EQ(ReadTimeStamp(&Second), EFI_SUCCESS);
  EXPECT_GT(Second, First);
  EXPECT_EQ(ReadTimeStamp(nullptr), EFI_INVALID_PARAMETER);

  EXPECT_TRUE(IsRdRandSupported());
  // Index 2 of leaf 1 is ECX, whose bit 30 reports RDRAND. Clearing it after the first call also
  // shows that the answer is not remembered.
  M.Cpuid[1][2] &= ~(1u << 30);
  EXPECT_FALSE(IsRdRandSupported());
}

}  // namespace
