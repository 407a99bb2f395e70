// The simulated devices behave as QEMU's q35 does where the firmware can tell.
#include <gtest/gtest.h>

#include "platform/Mmio.h"
#include "platform/PciConfig.h"
#include "platform/PortIo.h"
#include "platform/Processor.h"
#include "sim/SimMachine.h"

namespace {

using sim::Machine;
using sim::PortAccess;

constexpr uint32_t LPC_PMBASE = 0x8000F840;
constexpr uint32_t LPC_ACPI_CONTROL = 0x8000F844;

TEST(SimLpcBridge, ProgrammingPmbaseAndAcpiEnableMakesThePmTimerRun) {
  Machine M;
  EXPECT_EQ(PciConfigRead32(0x8000F800), 0x29188086u);
  // Nothing decodes the ACPI block yet: the timer port floats high.
  EXPECT_EQ(PortIn32(0x1808), 0xFFFFFFFFu);

  PciConfigWrite32(LPC_PMBASE, 0x1800);
  EXPECT_EQ(PortIn32(0x1808), 0xFFFFFFFFu) << "PMBASE alone does not enable decoding";
  PciConfigWrite8(LPC_ACPI_CONTROL, PciConfigRead8(LPC_ACPI_CONTROL) | 0x80);

  EXPECT_EQ(PciConfigRead32(LPC_PMBASE), 0x1800u) << "as QEMU reads it back";
  uint32_t First = PortIn32(0x1808);
  uint32_t Second = PortIn32(0x1808);
  EXPECT_LE(First, 0xFFFFFFu);
  EXPECT_GT(Second, First) << "the timer advances at least one tick per read";
  EXPECT_TRUE(M.AcpiDecoded());
  EXPECT_EQ(M.AcpiBase(), 0x1800);
}

TEST(SimLpcBridge, PmTimerRunsOnVirtualTimeAndFollowsItsScript) {
  Machine M;
  M.EnableAcpi();
  M.PmTimerReadNanoseconds = 0;
  uint32_t Start = PortIn32(0x1808);
  M.Advance(1000000);  // 1 ms is 3579.545 ticks
  uint32_t Later = PortIn32(0x1808);
  EXPECT_NEAR((double)(Later - Start), 3579.5, 1.5);

  M.PmTimerScript = {0xABFFFFFE, 0x00000005};
  EXPECT_EQ(PortIn32(0x1808), 0xABFFFFFEu) << "scripted values come back whole";
  EXPECT_EQ(PortIn32(0x1808), 0x5u);
  EXPECT_EQ(PortIn32(0x1808), 0x6u) << "after the script the counter runs on from its last value";
}

TEST(SimUart, CapturesOutputAndFeedsInputLikeA16550) {
  Machine M;
  // Scratch register and divisor latch, as a presence test and set-up use them.
  PortOut8(0x3FF, 0x21);
  EXPECT_EQ(PortIn8(0x3FF), 0x21);
  PortOut8(0x3FB, 0x80);
  PortOut8(0x3F8, 0x01);
  PortOut8(0x3F9, 0x00);
  EXPECT_EQ(PortIn8(0x3F8), 0x01) << "DLAB set: offset 0 is the divisor latch";
  PortOut8(0x3FB, 0x03);
  EXPECT_EQ(M.SerialOutput(), "") << "divisor writes are not data";

  EXPECT_EQ(PortIn8(0x3FD), 0x60) << "transmitter empty, no data";
  for (char Byte : std::string("ok\r\n")) {
    PortOut8(0x3F8, (uint8_t)Byte);
  }
  EXPECT_EQ(M.SerialTake(), "ok\r\n");
  PortOut8(0x3F8, 'x');
  EXPECT_EQ(M.SerialTake(), "x");
  EXPECT_EQ(M.SerialOutput(), "ok\r\nx");

  M.SerialSend("ab");
  EXPECT_EQ(PortIn8(0x3FD), 0x61);
  EXPECT_EQ(PortIn8(0x3F8), 'a');
  EXPECT_EQ(PortIn8(0x3F8), 'b');
  EXPECT_EQ(PortIn8(0x3FD) & 0x01, 0);
}

TEST(SimUart, FifoResetDropsWhatHasArrivedButNotWhatIsStillOnTheLine) {
  Machine M;
  PortOut8(0x3FA, 0x01);  // FIFOs on
  M.SerialSend("stale");
  M.SerialSendAt(M.Nanoseconds + 5000, "fresh");
  PortOut8(0x3FA, PortIn8(0x3FA) | 0x02);
  EXPECT_EQ(PortIn8(0x3FD) & 0x01, 0);
  M.Advance(5000);
  std::string Received;
  while (PortIn8(0x3FD) & 0x01) {
    Received.push_back((char)PortIn8(0x3F8));
  }
  EXPECT_EQ(Received, "fresh");
}

TEST(SimUart, FarEndCanAnswerWhatTheFirmwareSends) {
  Machine M;
  M.SerialOnTransmit = [&M](uint8_t Byte) {
    if (Byte == 'c') {
      M.SerialSend("\x1b[?1;0c");
    }
  };
  PortOut8(0x3F8, 0x1B);
  PortOut8(0x3F8, '[');
  PortOut8(0x3F8, 'c');
  EXPECT_EQ(M.SerialPending(), 7u);
  EXPECT_EQ(PortIn8(0x3F8), 0x1B);
}

TEST(SimCmos, UpperBankAbsentReadsAllOnesAndKeepsNothing) {
  Machine M;
  M.CmosUpperBankPresent = false;
  PortOut8(0x72, 0xAC);
  PortOut8(0x73, 'd');
  PortOut8(0x72, 0xAC);
  EXPECT_EQ(PortIn8(0x73), 0xFF);
  EXPECT_EQ(M.Cmos[0xAC], 0);

  M.CmosUpperBankPresent = true;
  PortOut8(0x72, 0xAC);
  PortOut8(0x73, 'd');
  EXPECT_EQ(M.Cmos[0xAC], 'd');
  PortOut8(0x70, 0x3D);
  PortOut8(0x71, 'o');
  EXPECT_EQ(M.Cmos[0x3D], 'o');
}

TEST(SimCmos, UpdateFlagIsScriptedAndClockIsBcd) {
  Machine M;
  M.SetClock(2015, 2, 29, 23, 59, 58);
  M.UpdateInProgressReads = 2;
  PortOut8(0x70, 0x0A);
  EXPECT_EQ(PortIn8(0x71) & 0x80, 0x80);
  EXPECT_EQ(PortIn8(0x71) & 0x80, 0x80);
  EXPECT_EQ(PortIn8(0x71), 0x26);
  PortOut8(0x70, 0x07);
  EXPECT_EQ(PortIn8(0x71), 0x29);
  PortOut8(0x70, 0x32);
  EXPECT_EQ(PortIn8(0x71), 0x20);
  PortOut8(0x70, 0x00);
  EXPECT_EQ(PortIn8(0x71), 0x58);
}

// Each row was read from qemu-system-i386 -M q35 -cpu max at reset.
TEST(SimPci, DataWindowAnswersAsQemuDoes) {
  struct Case {
    uint32_t ConfigAddress;
    uint16_t Port;
    uint8_t Width;
    uint32_t Expected;
  } Cases[] = {
      {0x8000F800, 0xCFC, 4, 0x29188086}, {0x8000F800, 0xCFE, 2, 0x2918},
      {0x8000F800, 0xCFF, 1, 0x29},       {0x8000F800, 0xCFD, 2, 0},  // misaligned: 0
      {0x8000F800, 0xCFD, 4, 0},          {0x8000F800, 0xCFF, 2, 0},
      {0x8000F803, 0xCFC, 4, 0x00000029},  // CONFIG_ADDRESS bits 1:0 count
      {0x0000F800, 0xCFC, 4, 0xFFFFFFFF},  // enable bit clear: no cycle
      {0x80002800, 0xCFC, 4, 0xFFFFFFFF},  // nothing at 00:05.0
      {0x8000F803, 0xCF8, 2, 0xF803},      // CONFIG_ADDRESS reads back whole
  };
  for (const auto &C : Cases) {
    Machine M;
    PortOut32(0xCF8, C.ConfigAddress);
    uint32_t Value = C.Width == 1   ? PortIn8(C.Port)
                     : C.Width == 2 ? PortIn16(C.Port)
                                    : PortIn32(C.Port);
    EXPECT_EQ(Value, C.Expected) << std::hex << C.ConfigAddress << " port " << C.Port;
  }
}

TEST(SimPci, FunctionsCreatedOnUseAndIdentificationIsReadOnly) {
  Machine M;
  EXPECT_EQ(PciConfigRead32(PciConfigAddress(0, 5, 0, 0)), 0xFFFFFFFFu);

  uint8_t *Config = M.PciFunction(0, 5, 0);
  Config[0x10] = 0x34;
  EXPECT_EQ(PciConfigRead8(PciConfigAddress(0, 5, 0, 0x10)), 0x34);
  // Identification bytes take no writes.
  PciConfigWrite32(0x8000F800, 0);
  EXPECT_EQ(PciConfigRead32(0x8000F800), 0x29188086u);
}

TEST(SimChipsetPorts, PostCodesResetAndDebugExit) {
  Machine M;
  PortOut16(0x80, 0x1234);
  EXPECT_EQ(PortIn8(0x80), 0x34);
  EXPECT_EQ(PortIn16(0x80), 0x1234);
  PortOut8(0x80, 0x56);
  EXPECT_EQ(PortIn16(0x80), 0x1256) << "a byte write changes its lane only";
  EXPECT_EQ(M.PortWrites(0x80),
            (std::vector<PortAccess>{{0x80, 2, true, 0x1234}, {0x80, 1, true, 0x56}}));

  PortOut8(0xCF9, 0x02);
  EXPECT_EQ(PortIn8(0xCF9), 0x02);
  EXPECT_EQ(PortIn8(0x2E), 0xFF) << "nothing decodes the configuration port on q35";
}

TEST(SimProcessor, MsrTableAndCpuidLikeTcg) {
  Machine M;
  EXPECT_EQ(AsmReadMsr64(0xFE), 0x508u);
  EXPECT_EQ(AsmReadMsr64(0xCE), 0u) << "MSR_PLATFORM_INFO is unknown under TCG";
  AsmWriteMsr64(0xCE, 0x1200, 0);
  EXPECT_EQ(AsmReadMsr64(0xCE), 0u) << "unknown MSRs drop writes";
  AsmWriteMsr64(0x250, 5, 1);
  EXPECT_EQ(AsmReadMsr64(0x250), 0x100000005ull);
  ASSERT_EQ(M.MsrLog.size(), 6u);
  EXPECT_EQ(M.MsrLog[4], (sim::MsrAccess{0x250, true, 0x100000005ull}));

  CPUID_RESULT Leaf1;
  AsmCpuid(1, &Leaf1);
  EXPECT_EQ(Leaf1.Eax & 0xFFFF0, 0x660u);
  EXPECT_NE(Leaf1.Ecx & (1u << 30), 0u) << "RDRAND";
  EXPECT_EQ(Leaf1.Ecx & (1u << 11), 0u) << "no silicon debug interface";

  uint64_t Before = AsmReadTsc();
  EXPECT_GT(AsmReadTsc(), Before);
}

TEST(SimMachine, TestDevicesAndRegionsTakePrecedenceLatestFirst) {
  Machine M;
  std::vector<uint32_t> Writes;
  M.AddPortDevice(0x2E, 0x2F,
                  {[](uint16_t Port, uint8_t) { return Port == 0x2F ? 0x42u : 0u; },
                   [&](uint16_t, uint8_t, uint32_t Value) { Writes.push_back(Value); }});
  PortOut8(0x2E, 0x55);
  EXPECT_EQ(PortIn8(0x2F), 0x42);
  EXPECT_EQ(Writes, std::vector<uint32_t>{0x55});
  M.AddPortDevice(0x80, 0x80, {[](uint16_t, uint8_t) { return 0xFFFFu; }, nullptr});
  PortOut8(0x80, 1);
  EXPECT_EQ(PortIn16(0x80), 0xFFFF) << "a read-only device replaces the POST latch";

  uint8_t Flash[0x100] = {};
  Flash[0xFF] = 0xEA;
  M.AddMmioRegion({0xFFFFFF00, 0x100,
                   [&Flash](uint32_t Address, uint8_t) { return (uint32_t)Flash[Address & 0xFF]; },
                   nullptr});
  EXPECT_EQ(MmioRead8(0xFFFFFFFF), 0xEA);
  MmioWrite8(0xFFFFFFFF, 0);  // no writer: dropped
  EXPECT_EQ(Flash[0xFF], 0xEA);
}

}  // namespace
