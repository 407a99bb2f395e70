// The PCI configuration PPI: the CONFIG_ADDRESS it forms, the data port it uses,
// refused widths, Modify, and that it goes through the services' CPU I/O PPI.
#include <gtest/gtest.h>

#include <vector>

#include "platform/ppi/CpuIoPpi.h"
#include "sim/SimMachine.h"

namespace {

using sim::PortAccess;
using Log = std::vector<PortAccess>;

// A services table whose CpuIo is the platform's object, as the core builds it.
struct Services {
  // Members other than CpuIo stay null, so the PPI can rely on nothing else in the table.
  EFI_PEI_SERVICES Table = {};
  // Callers pass a pointer to a table pointer, so the table pointer needs storage of its own. It
  // refers to the Table of this same object; a copy of Services would still point at the original.
  EFI_PEI_SERVICES *Pointer = &Table;
  Services() { Table.CpuIo = const_cast<PEI_CPU_IO_PPI *>(&gPeiCpuIoPpi); }
  EFI_PEI_SERVICES **Handle() { return &Pointer; }
};

PEI_PCI_CFG_PPI *PciCfg() { return const_cast<PEI_PCI_CFG_PPI *>(&gPeiPciCfgPpi); }

TEST(PciCfgPpi, FormsConfigAddressAndPicksTheDataPort) {
  struct Case {
    PEI_PCI_CFG_PPI_WIDTH Width;
    PEI_PCI_CFG_PPI_PCI_ADDRESS Address;
    // Enable bit 31, bus from bit 16, device from bit 11, function from bit 8, and the register
    // without its low two bits. Those two bits select the data port instead: register 0x42 gives
    // 0x8000F840 and port 0xCFC + 2 = 0xCFE. Bus 2, device 3, function 1, register 0xFF gives
    // 0x20000 + 0x1800 + 0x100 + 0xFC under the enable bit, and port 0xCFF.
    uint32_t ConfigAddress;
    PortAccess Data;
  } Cases[] = {
      {PeiPciCfgWidthUint32,
       PeiPciCfgAddress(0, 31, 0, 0x40),
       0x8000F840,
       {0xCFC, 4, false, 0x0001}},
      {PeiPciCfgWidthUint16, PeiPciCfgAddress(0, 31, 0, 0x42), 0x8000F840, {0xCFE, 2, false, 0}},
      {PeiPciCfgWidthUint8, PeiPciCfgAddress(0, 31, 0, 0x03), 0x8000F800, {0xCFF, 1, false, 0x29}},
      // No alignment asked for: a word at offset 3 goes to 0xCFF as it is (and
      // q35 answers such a misaligned access with 0).
      {PeiPciCfgWidthUint16, PeiPciCfgAddress(0, 31, 0, 0x03), 0x8000F800, {0xCFF, 2, false, 0}},
      // Device bits above 4, function bits above 2 and the extended register are
      // not part of CONFIG_ADDRESS.
      {PeiPciCfgWidthUint32,
       0x12345678FF3F0F00ull | 0x40,
       0x80FFFF40,
       {0xCFC, 4, false, 0xFFFFFFFF}},
      {PeiPciCfgWidthUint8, PeiPciCfgAddress(2, 3, 1, 0xFF), 0x800219FC, {0xCFF, 1, false, 0xFF}},
  };
  for (const Case &C : Cases) {
    sim::Machine M;
    Services S;
    // Narrow reads store only their own width, so the upper bytes must start at zero for the
    // comparison of the whole UINT32.
    UINT32 Buffer = 0;
    EXPECT_EQ(PciCfg()->Read(S.Handle(), PciCfg(), C.Width, C.Address, &Buffer), EFI_SUCCESS);
    EXPECT_EQ(M.PortLog, (Log{{0xCF8, 4, true, C.ConfigAddress}, C.Data})) << std::hex << C.Address;
    EXPECT_EQ(Buffer, C.Data.Value);
  }
}

// The address goes out before the width is looked at, so a refused call still changes
// CONFIG_ADDRESS, but no data port is touched.
TEST(PciCfgPpi, RefusedWidthStillWritesConfigAddress) {
  sim::Machine M;
  Services S;
  UINT64 Buffer = 0xEEEEEEEEEEEEEEEEull;
  EXPECT_EQ(PciCfg()->Read(S.Handle(), PciCfg(), PeiPciCfgWidthUint64,
                           PeiPciCfgAddress(0, 31, 0, 0x40), &Buffer),
            EFI_INVALID_PARAMETER);
  EXPECT_EQ(M.PortLog, (Log{{0xCF8, 4, true, 0x8000F840}}));
  EXPECT_EQ(Buffer, 0xEEEEEEEEEEEEEEEEull);

  M.PortLog.clear();
  EXPECT_EQ(PciCfg()->Modify(S.Handle(), PciCfg(), PeiPciCfgWidthUint64,
                             PeiPciCfgAddress(0, 31, 0, 0x40), 1, 0),
            EFI_INVALID_PARAMETER);
  // Modify goes on to its write step even though the read step was refused, which gives two
  // address writes and no data access.
  EXPECT_EQ(M.PortLog, (Log{{0xCF8, 4, true, 0x8000F840}, {0xCF8, 4, true, 0x8000F840}}));
}

TEST(PciCfgPpi, WriteAndModifyChangeOnlyTheirWidth) {
  sim::Machine M;
  Services S;
  // Points into the simulated configuration space, so contents can be set and checked without
  // adding port cycles to the log.
  uint8_t *Lpc = M.PciFunction(0, 31, 0);
  Lpc[0x60] = 0x0B;
  Lpc[0x61] = 0x0A;
  // The set bits come before the clear bits in the argument list: 0x0B with 0x80 set and nothing
  // cleared becomes 0x8B.
  EXPECT_EQ(PciCfg()->Modify(S.Handle(), PciCfg(), PeiPciCfgWidthUint8,
                             PeiPciCfgAddress(0, 31, 0, 0x60), 0x80, 0),
            EFI_SUCCESS);
  // CONFIG_ADDRESS is written again before the data write; the write step does not rely on the
  // address left by the read.
  EXPECT_EQ(M.PortLog, (Log{{0xCF8, 4, true, 0x8000F860},
                            {0xCFC, 1, false, 0x0B},
                            {0xCF8, 4, true, 0x8000F860},
                            {0xCFC, 1, true, 0x8B}}));
  EXPECT_EQ(Lpc[0x61], 0x0A);

  UINT16 Word = 0x1234;
  EXPECT_EQ(PciCfg()->Write(S.Handle(), PciCfg(), PeiPciCfgWidthUint16,
                            PeiPciCfgAddress(0, 31, 0, 0x62), &Word),
            EFI_SUCCESS);
  EXPECT_EQ(Lpc[0x62], 0x34);
  EXPECT_EQ(Lpc[0x63], 0x12);
  EXPECT_EQ(Lpc[0x60], 0x8B);

  // 0x1234 with 0xFF00 cleared is 0x0034, and with bit 0 set it is 0x0035, stored low byte first.
  EXPECT_EQ(PciCfg()->Modify(S.Handle(), PciCfg(), PeiPciCfgWidthUint16,
                             PeiPciCfgAddress(0, 31, 0, 0x62), 0x0001, 0xFF00),
            EFI_SUCCESS);
  EXPECT_EQ(Lpc[0x62], 0x35);
  EXPECT_EQ(Lpc[0x63], 0x00);
}

TEST(PciCfgPpi, GoesThroughTheCpuIoPpiOfTheServicesTable) {
  sim::Machine M;
  static std::vector<UINT64> Ports;
  Ports.clear();
  // A copy, so replacing members here leaves the platform's shared object as it was for other
  // tests.
  PEI_CPU_IO_PPI Recording = gPeiCpuIoPpi;
  // The replacements must match the widths the PPI uses: the address always goes out as a dword,
  // the data in the width asked for. Register 0x45 therefore gives 0xCF8 and then a byte read at
  // 0xCFC + 1.
  Recording.IoWrite32 = [](EFI_PEI_SERVICES **, PEI_CPU_IO_PPI *, UINT64 Port, UINT32) {
    Ports.push_back(Port);
  };
  Recording.IoRead8 = [](EFI_PEI_SERVICES **, PEI_CPU_IO_PPI *, UINT64 Port) -> UINT8 {
    Ports.push_back(Port);
    return 0x5A;
  };
  Services S;
  // Replaces the platform object that the constructor stored.
  S.Table.CpuIo = &Recording;
  UINT8 Byte = 0;
  EXPECT_EQ(PciCfg()->Read(S.Handle(), PciCfg(), PeiPciCfgWidthUint8,
                           PeiPciCfgAddress(0, 31, 0, 0x45), &Byte),
            EFI_SUCCESS);
  EXPECT_EQ(Byte, 0x5A);
  EXPECT_EQ(Ports, (std::vector<UINT64>{0xCF8, 0xCFD}));
  EXPECT_TRUE(M.PortLog.empty());
}

TEST(PciCfgPpi, MissingServicesOrBufferIsRefusedWithoutACycle) {
  sim::Machine M;
  Services S;
  UINT32 Buffer;
  EXPECT_EQ(PciCfg()->Read(nullptr, PciCfg(), PeiPciCfgWidthUint32, 0, &Buffer),
            EFI_INVALID_PARAMETER);
  // The handle itself is valid but leads to a null table, so both levels of the pointer have to be
  // checked.
  EFI_PEI_SERVICES *NoTable = nullptr;
  EXPECT_EQ(PciCfg()->Write(&NoTable, PciCfg(), PeiPciCfgWidthUint32, 0, &Buffer),
            EFI_INVALID_PARAMETER);
  EXPECT_EQ(PciCfg()->Read(S.Handle(), PciCfg(), PeiPciCfgWidthUint32, 0, nullptr),
            EFI_INVALID_PARAMETER);
  // A missing CPU I/O PPI is noticed before the address write, unlike a refused width.
  S.Table.CpuIo = nullptr;
  EXPECT_EQ(PciCfg()->Modify(S.Handle(), PciCfg(), PeiPciCfgWidthUint32, 0, 1, 0),
            EFI_INVALID_PARAMETER);
  EXPECT_TRUE(M.PortLog.empty());
}

}  // namespace
