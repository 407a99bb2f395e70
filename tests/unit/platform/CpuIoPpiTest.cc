// The CPU I/O PPI: the width/alignment table, FIFO and fill strides, the port
// limit, and the single accesses, asserted on the port and MMIO logs.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "platform/ppi/CpuIoMembers.h"
#include "sim/SimMachine.h"

namespace {

using sim::MmioAccess;
using sim::PortAccess;

// Runs the block and single accesses of the platform's CPU I/O object against a simulated machine
// that logs port and MMIO accesses. A test creates its sim::Machine first, makes its calls, then
// compares the status, the logs and the buffers. Local arrays stand in for device memory: their
// own addresses are passed as MMIO addresses, and since accesses use only the low 32 bits, those
// arrays must lie below 4 GB. The shared object is never changed; the test that replaces a member
// works on a copy.
PEI_CPU_IO_PPI *CpuIo() { return const_cast<PEI_CPU_IO_PPI *>(&gPeiCpuIoPpi); }

enum class Block { MemRead, MemWrite, IoRead, IoWrite };

// Passes the object both as the owner of the member and as its This argument, because the block
// members work through This. The services pointer is null, so these calls must succeed without a
// services table.
EFI_STATUS CallBlock(Block Which, PEI_CPU_IO_PPI_WIDTH Width, UINT64 Address, UINTN Count,
                     VOID *Buffer) {
  PEI_CPU_IO_PPI *This = CpuIo();
  switch (Which) {
    case Block::MemRead:
      return This->Mem.Read(nullptr, This, Width, Address, Count, Buffer);
    case Block::MemWrite:
      return This->Mem.Write(nullptr, This, Width, Address, Count, Buffer);
    case Block::IoRead:
      return This->Io.Read(nullptr, This, Width, Address, Count, Buffer);
    default:
      return This->Io.Write(nullptr, This, Width, Address, Count, Buffer);
  }
}

// Every refusal happens before the first element: no access at all.
TEST(CpuIoPpi, WidthAndAddressChecksAnswerBeforeAnyTransfer) {
  // The 8-byte alignment makes each offset in the table misaligned for exactly the size meant:
  // Aligned + 4 fails for 8-byte elements, + 2 for 4-byte ones and + 1 for 2-byte ones.
  alignas(8) static uint8_t Memory[64];
  const UINT64 Aligned = (UINT64)(uintptr_t)Memory;
  struct Case {
    Block Which;
    PEI_CPU_IO_PPI_WIDTH Width;
    UINT64 Address;
    UINTN Count;
    // The expected values also fix the order of the checks. A misaligned address with count 0 is
    // invalid, so alignment is tested before the count; an aligned 64-bit access with count 0
    // succeeds, so the count is tested before the unserved width. Port 0x80 is a multiple of 8, so
    // its 64-bit cases fail for the width and not for alignment.
    EFI_STATUS Expected;
  } Cases[] = {
      // The 64-bit widths: memory says unsupported, I/O says invalid.
      {Block::MemRead, PeiCpuIoWidthUint64, Aligned, 2, EFI_UNSUPPORTED},
      {Block::MemRead, PeiCpuIoWidthFifoUint64, Aligned, 2, EFI_UNSUPPORTED},
      {Block::MemRead, PeiCpuIoWidthFillUint64, Aligned, 2, EFI_UNSUPPORTED},
      {Block::MemWrite, PeiCpuIoWidthFifoUint64, Aligned, 2, EFI_UNSUPPORTED},
      {Block::MemWrite, PeiCpuIoWidthFillUint64, Aligned, 2, EFI_UNSUPPORTED},
      {Block::IoRead, PeiCpuIoWidthUint64, 0x80, 1, EFI_INVALID_PARAMETER},
      {Block::IoWrite, PeiCpuIoWidthUint64, 0x80, 1, EFI_INVALID_PARAMETER},
      {Block::IoWrite, PeiCpuIoWidthFillUint64, 0x80, 1, EFI_INVALID_PARAMETER},
      // Count 0 succeeds once the checks pass, even for an unserved width.
      {Block::MemRead, PeiCpuIoWidthUint64, Aligned, 0, EFI_SUCCESS},
      {Block::IoWrite, PeiCpuIoWidthUint64, 0x80, 0, EFI_SUCCESS},
      // Misaligned for the element size (low 32 bits of the address).
      {Block::MemRead, PeiCpuIoWidthUint64, Aligned + 4, 1, EFI_INVALID_PARAMETER},
      {Block::MemWrite, PeiCpuIoWidthFifoUint32, Aligned + 2, 1, EFI_INVALID_PARAMETER},
      {Block::IoRead, PeiCpuIoWidthFillUint16, 0x81, 1, EFI_INVALID_PARAMETER},
      {Block::MemRead, PeiCpuIoWidthUint16, Aligned + 1, 0, EFI_INVALID_PARAMETER},
      // Width 12 and above.
      {Block::MemRead, PeiCpuIoWidthMaximum, Aligned, 1, EFI_INVALID_PARAMETER},
      {Block::IoWrite, 0xFFFFFFFF, 0x80, 1, EFI_INVALID_PARAMETER},
      // The port limit comes first, whatever the width.
      {Block::IoRead, PeiCpuIoWidthUint8, 0x10000, 1, EFI_INVALID_PARAMETER},
      {Block::IoWrite, PeiCpuIoWidthUint8, 0x100000080ull, 1, EFI_INVALID_PARAMETER},
      {Block::IoRead, PeiCpuIoWidthUint8, 0x10000, 0, EFI_INVALID_PARAMETER},
  };
  for (const Case &C : Cases) {
    sim::Machine M;
    uint8_t Buffer[32];
    // Memory holds zeros, so a read that moved even one element from it would replace the 0xEE
    // pattern.
    std::memset(Buffer, 0xEE, sizeof(Buffer));
    EXPECT_EQ(CallBlock(C.Which, C.Width, C.Address, C.Count, Buffer), C.Expected)
        << "block " << (int)C.Which << " width " << C.Width << " address " << C.Address;
    EXPECT_TRUE(M.PortLog.empty() && M.MmioLog.empty()) << "width " << C.Width;
    EXPECT_EQ(Buffer[0], 0xEE);
  }
}

TEST(CpuIoPpi, MissingBufferOrObjectIsRefused) {
  sim::Machine M;
  PEI_CPU_IO_PPI *This = CpuIo();
  EXPECT_EQ(This->Io.Write(nullptr, This, PeiCpuIoWidthUint8, 0x80, 1, nullptr),
            EFI_INVALID_PARAMETER);
  EXPECT_EQ(This->Mem.Read(nullptr, This, PeiCpuIoWidthUint8, 0x1000, 1, nullptr),
            EFI_INVALID_PARAMETER);
  uint8_t Byte = 0;
  // Only the This argument is null here; the member itself is still fetched through a valid
  // pointer.
  EXPECT_EQ(This->Io.Read(nullptr, nullptr, PeiCpuIoWidthUint8, 0x80, 1, &Byte),
            EFI_INVALID_PARAMETER);
  // With count 0 there is nothing to move, so a null buffer is accepted.
  EXPECT_EQ(This->Io.Write(nullptr, This, PeiCpuIoWidthUint8, 0x80, 0, nullptr), EFI_SUCCESS);
  EXPECT_TRUE(M.PortLog.empty());
}

// A FIFO width holds the address and advances the buffer. The four codes arrive at 0x80 in buffer
// order, where the plain width would spread them over 0x80 to 0x83.
TEST(CpuIoPpi, FifoWriteSendsEachByteToTheSamePort) {
  sim::Machine M;
  uint8_t Codes[4] = {0x11, 0x22, 0x33, 0x44};
  EXPECT_EQ(CallBlock(Block::IoWrite, PeiCpuIoWidthFifoUint8, 0x80, 4, Codes), EFI_SUCCESS);
  EXPECT_EQ(M.PortWrites(0x80), (std::vector<PortAccess>{{0x80, 1, true, 0x11},
                                                         {0x80, 1, true, 0x22},
                                                         {0x80, 1, true, 0x33},
                                                         {0x80, 1, true, 0x44}}));
}

TEST(CpuIoPpi, FillReadWalksThePortsIntoOneElement) {
  sim::Machine M;
  // The device answers with its own port number XOR 0xA000, so each value tells which port it came
  // from: 0x502 gives 0xA502.
  M.AddPortDevice(0x500, 0x50F,
                  {[](uint16_t Port, uint8_t) { return (uint32_t)Port ^ 0xA000; }, nullptr});
  uint16_t Buffer[2] = {0xEEEE, 0xEEEE};
  EXPECT_EQ(CallBlock(Block::IoRead, PeiCpuIoWidthFillUint16, 0x500, 3, Buffer), EFI_SUCCESS);
  EXPECT_EQ(M.PortLog,
            (std::vector<PortAccess>{
                {0x500, 2, false, 0xA500}, {0x502, 2, false, 0xA502}, {0x504, 2, false, 0xA504}}));
  EXPECT_EQ(Buffer[0], 0xA504) << "the last value read";
  EXPECT_EQ(Buffer[1], 0xEEEE) << "the buffer does not advance";
}

// The limit applies to the starting port alone. 0xFFFE passes, and the second word would be at
// 0x10000, which becomes port 0 when cut to 16 bits.
TEST(CpuIoPpi, OnlyTheFirstPortIsCheckedAndLaterOnesWrap) {
  sim::Machine M;
  uint16_t Buffer[2];
  EXPECT_EQ(CallBlock(Block::IoRead, PeiCpuIoWidthUint16, 0xFFFE, 2, Buffer), EFI_SUCCESS);
  ASSERT_EQ(M.PortLog.size(), 2u);
  EXPECT_EQ(M.PortLog[0].Port, 0xFFFE);
  EXPECT_EQ(M.PortLog[1].Port, 0x0000);
}

TEST(CpuIoPpi, MemoryBlocksMoveElementsWithTheirStrides) {
  sim::Machine M;
  alignas(8) uint32_t Device[4] = {0x10, 0x20, 0x30, 0x40};
  const UINT64 Base = (UINT64)(uintptr_t)Device;
  uint8_t Buffer[13];  // elements at an odd offset: PEIMs pass any buffer

  // Plain width: address and buffer both advance by 4, so the 12 bytes read fill Buffer[1] to
  // Buffer[12] exactly.
  EXPECT_EQ(CallBlock(Block::MemRead, PeiCpuIoWidthUint32, Base, 3, Buffer + 1), EFI_SUCCESS);
  uint32_t Read[3];
  // Buffer + 1 is not aligned for uint32_t, so the elements are copied out before they are
  // compared.
  std::memcpy(Read, Buffer + 1, sizeof(Read));
  EXPECT_EQ(Read[0], 0x10u);
  EXPECT_EQ(Read[2], 0x30u);

  // FIFO width: the address stays at Base + 4, so Device[1] is read twice and 0x20 lands in both
  // elements.
  EXPECT_EQ(CallBlock(Block::MemRead, PeiCpuIoWidthFifoUint32, Base + 4, 2, Buffer + 1),
            EFI_SUCCESS);
  std::memcpy(Read, Buffer + 1, 8);
  EXPECT_EQ(Read[0], 0x20u);
  EXPECT_EQ(Read[1], 0x20u);

  // One byte is enough as the source, because a fill width never advances the buffer. Device[0]
  // starts as the bytes 10 00 00 00; the first three become 5A and the fourth stays 0, which reads
  // as 0x005A5A5A.
  uint8_t Fill = 0x5A;
  EXPECT_EQ(CallBlock(Block::MemWrite, PeiCpuIoWidthFillUint8, Base, 3, &Fill), EFI_SUCCESS);
  EXPECT_EQ(Device[0], 0x005A5A5Au) << "three bytes filled, the buffer read once per element";
}

TEST(CpuIoPpi, SixtyFourBitMemoryWritesGoHighDwordFirst) {
  sim::Machine M;
  alignas(8) uint64_t Device[2] = {0, 0};
  const uint32_t Base = (uint32_t)(uintptr_t)Device;
  uint64_t Values[2] = {0x1111111122222222ull, 0x3333333344444444ull};
  // Elements go out in ascending order and only the two halves of each are swapped: Base + 4,
  // Base, then Base + 12, Base + 8.
  EXPECT_EQ(CallBlock(Block::MemWrite, PeiCpuIoWidthUint64, Base, 2, Values), EFI_SUCCESS);
  EXPECT_EQ(M.MmioLog, (std::vector<MmioAccess>{{Base + 4, 4, true, 0x11111111},
                                                {Base, 4, true, 0x22222222},
                                                {Base + 12, 4, true, 0x33333333},
                                                {Base + 8, 4, true, 0x44444444}}));
  EXPECT_EQ(Device[1], Values[1]);
}

TEST(CpuIoPpi, SingleAccessesUseTheLowAddressBitsAndSixtyFourBitsAreNotServed) {
  sim::Machine M;
  // Port 0x80 of q35 reads all ones; a latch that reads back shows where the write
  // went.
  M.Port80ReadsBack = true;
  PEI_CPU_IO_PPI *This = CpuIo();
  // The bits above the port number are dropped and the write lands on 0x80. The block members
  // differ: they refuse an address beyond the port range.
  This->IoWrite8(nullptr, This, 0x1234500000080ull, 0x42);
  EXPECT_EQ(This->IoRead8(nullptr, This, 0x80), 0x42);
  EXPECT_EQ(This->IoRead16(nullptr, This, 0x80), 0x0042);
  M.PortLog.clear();

  // The 64-bit port read returns 0 and the 64-bit port write does nothing; neither is split into
  // smaller port accesses.
  EXPECT_EQ(This->IoRead64(nullptr, This, 0x80), 0u);
  This->IoWrite64(nullptr, This, 0x80, ~0ull);
  // The value is non-zero, so the 0 from MemRead64 cannot have come from memory.
  alignas(8) static uint64_t Memory = 0x0102030405060708ull;
  EXPECT_EQ(This->MemRead64(nullptr, This, (UINT64)(uintptr_t)&Memory), 0u);
  EXPECT_TRUE(M.PortLog.empty());
  EXPECT_TRUE(M.MmioLog.empty());

  EXPECT_EQ(This->MemRead32(nullptr, This, 0xABCD00000000ull | (uintptr_t)&Memory), 0x05060708u);
  // Unlike MemRead64, the 64-bit memory write is carried out, as two dword writes.
  This->MemWrite64(nullptr, This, (UINT64)(uintptr_t)&Memory, 0xAABBCCDD11223344ull);
  EXPECT_EQ(Memory, 0xAABBCCDD11223344ull);
  // One entry is the dword read by MemRead32 and two are the halves of the 64-bit write, so index
  // 1 is the first half written.
  ASSERT_EQ(M.MmioLog.size(), 3u);
  EXPECT_EQ(M.MmioLog[1].Address, (uint32_t)(uintptr_t)&Memory + 4) << "high dword first";
}

// The block members go through the single accesses of the object they are called
// through, so a PEIM's own object changes what they do.
TEST(CpuIoPpi, BlocksUseTheSingleAccessesOfTheirObject) {
  sim::Machine M;
  // Static because a lambda converted to a plain function pointer cannot capture. It outlives the
  // test, so it is cleared before use.
  static std::vector<UINT64> Seen;
  Seen.clear();
  PEI_CPU_IO_PPI Own = gPeiCpuIoPpi;
  // Packs address and data into one number, so a single comparison checks both: 0x600 with 0x1111
  // becomes 0x6001111.
  Own.IoWrite16 = [](EFI_PEI_SERVICES **, PEI_CPU_IO_PPI *, UINT64 Address, UINT16 Data) {
    Seen.push_back(Address << 16 | Data);
  };
  uint16_t Values[2] = {0x1111, 0x2222};
  // Io.Write is still the platform's own function; it reaches the replacement only because &Own is
  // passed as This.
  EXPECT_EQ(Own.Io.Write(nullptr, &Own, PeiCpuIoWidthUint16, 0x600, 2, Values), EFI_SUCCESS);
  EXPECT_EQ(Seen, (std::vector<UINT64>{0x6001111, 0x6022222}));
  EXPECT_TRUE(M.PortLog.empty());
}

}  // namespace
