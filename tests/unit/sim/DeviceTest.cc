// The simulated devices behave as QEMU's q35 does where the firmware can tell.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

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
  EXPECT_LE(PortIn32(0x1808), 0xFFFFFFu);
  EXPECT_TRUE(M.AcpiDecoded());
  EXPECT_EQ(M.AcpiBase(), 0x1800);
}

// QEMU 7.2 under TCG, read in a tight loop: each value 5 or 6 times, now and
// then a jump of about 65 ticks. A wait must take neither a repeat for a stopped
// timer nor a jump for a wrap.
TEST(SimLpcBridge, PmTimerRepeatsValuesAndJumpsAsUnderTcg) {
  Machine M;
  M.EnableAcpi();
  std::vector<uint32_t> Reads;
  for (int Index = 0; Index < 2000; Index++) {
    Reads.push_back(PortIn32(0x1808));
  }
  int Repeats = 0, Longest = 0, Run = 1, Jumps = 0;
  for (size_t Index = 1; Index < Reads.size(); Index++) {
    const uint32_t Delta = (Reads[Index] - Reads[Index - 1]) & 0xFFFFFF;
    ASSERT_LT(Delta, 100u) << "no step is longer than a stall";
    Repeats += Delta == 0;
    Run = Delta == 0 ? Run + 1 : 1;
    Longest = std::max(Longest, Run);
    Jumps += Delta >= 10;
  }
  EXPECT_GT(Repeats, 1500);
  EXPECT_GE(Longest, 5);
  EXPECT_LE(Longest, 6);
  EXPECT_GE(Jumps, 3);

  Machine Steady;
  Steady.EnableAcpi();
  Steady.PmTimerTicksEveryRead = true;
  const uint32_t First = PortIn32(0x1808);
  EXPECT_GT(PortIn32(0x1808), First) << "the switch: at least one tick per read";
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
  M.Advance(1000);  // 3.58 ticks
  const uint32_t After = PortIn32(0x1808);
  EXPECT_TRUE(After == 8 || After == 9)
      << "after the script the counter runs on from its last value";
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

// QEMU's socket line: the FIFO holds 16 of the bytes waiting, and the UART takes
// more from the socket a while after a read of RBR; a reset of a full FIFO makes
// room without saying so.
TEST(SimUart, SocketLineRefillsTheFifoAfterItWasRead) {
  Machine M;
  M.SerialSocketRefillNanoseconds = 20'000;
  PortOut8(0x3FA, 0x01);  // FIFOs on, which resets them
  M.Advance(20'000);
  M.SerialSend(std::string(50, 'j'));
  M.SerialSend("!");
  auto Drain = [] {
    std::string Received;
    while (PortIn8(0x3FD) & 0x01) {
      Received.push_back((char)PortIn8(0x3F8));
    }
    return Received;
  };
  EXPECT_EQ(Drain(), std::string(16, 'j'));
  M.Advance(19'000);
  EXPECT_EQ(Drain(), "");
  M.Advance(1'000);
  EXPECT_EQ(Drain(), std::string(16, 'j'));
  M.Advance(20'000);
  PortOut8(0x3FA, PortIn8(0x3FA) | 0x02);  // drops the sixteen in the FIFO alone
  M.Advance(20'000);
  EXPECT_EQ(Drain(), "");
  PortIn8(0x3F8);
  M.Advance(20'000);
  EXPECT_EQ(Drain(), "jj!");
  EXPECT_EQ(M.SerialPending(), 0u);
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
  Machine M;  // as on q35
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

// Register A polled as RtcWaitUpdateDone does, around the end of the first second
// of virtual time: the flag rises 244 us before it and falls at it, as QEMU 7.2's
// did (about 2,000 polls of 120 ns each), and again a second later.
TEST(SimCmos, UpdateFlagIsSetBeforeEachSecondEnds) {
  Machine M;
  auto Updating = [] {
    PortOut8(0x70, 0x0A);
    return (PortIn8(0x71) & 0x80) != 0;
  };
  EXPECT_FALSE(Updating()) << "no update at reset";
  for (uint64_t Second : {1, 2}) {
    M.Nanoseconds = Second * 1000000000ull - 300000;
    int Before = 0, During = 0;
    while (!Updating()) {
      Before++;
    }
    while (Updating()) {
      During++;
    }
    EXPECT_NEAR(Before, 56000 / 120, 2) << Second;
    EXPECT_NEAR(During, 244141 / 120, 2) << Second;
    EXPECT_GE(M.Nanoseconds, Second * 1000000000ull);
  }
  M.RtcUpdateCycle = false;
  M.Nanoseconds = 3000000000ull - 100000;
  EXPECT_FALSE(Updating()) << "the switch keeps the flag clear";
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

// Each row was read from qemu-system-i386 -M q35 -m <size> at reset (the
// monitor's port reads): 0x15-0x18, 0x30/0x31, 0x34/0x35 and 0x5B-0x5D.
TEST(SimCmos, MemorySizeBytesSplitAsOnQ35) {
  const struct {
    uint64_t Megabytes;
    uint8_t Bytes[11];
  } Cases[] = {
      {16, {0x80, 0x02, 0x00, 0x3C, 0x00, 0x3C, 0x00, 0x00, 0x00, 0x00, 0x00}},
      {17, {0x80, 0x02, 0x00, 0x40, 0x00, 0x40, 0x10, 0x00, 0x00, 0x00, 0x00}},
      {20, {0x80, 0x02, 0x00, 0x4C, 0x00, 0x4C, 0x40, 0x00, 0x00, 0x00, 0x00}},
      {256, {0x80, 0x02, 0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x0F, 0x00, 0x00, 0x00}},
      // The last size that stays whole below 4 GiB, then the split: 2 GiB below.
      {2815, {0x80, 0x02, 0xFF, 0xFF, 0xFF, 0xFF, 0xF0, 0xAE, 0x00, 0x00, 0x00}},
      {2816, {0x80, 0x02, 0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x7F, 0x00, 0x30, 0x00}},
      {3072, {0x80, 0x02, 0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x7F, 0x00, 0x40, 0x00}},
      {4096, {0x80, 0x02, 0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x7F, 0x00, 0x80, 0x00}},
  };
  const uint8_t Registers[11] = {0x15, 0x16, 0x17, 0x18, 0x30, 0x31, 0x34, 0x35, 0x5B, 0x5C, 0x5D};
  for (const auto &Case : Cases) {
    Machine M;
    M.SetMemorySize(Case.Megabytes << 20);
    for (int Index = 0; Index < 11; Index++) {
      EXPECT_EQ(M.Cmos[Registers[Index]], Case.Bytes[Index])
          << Case.Megabytes << " MiB, register 0x" << std::hex << (int)Registers[Index];
    }
  }
}

// Each row was read from qemu-system-i386 -M q35 -cpu max at reset.
TEST(SimPci, DataWindowAnswersAsQemuDoes) {
  struct Case {
    uint32_t ConfigAddress;
    uint16_t Port;
    uint8_t Width;
    uint32_t Expected;
  } Cases[] = {
      {0x8000F800, 0xCFC, 4, 0x29188086},
      {0x8000F800, 0xCFE, 2, 0x2918},
      {0x8000F800, 0xCFF, 1, 0x29},
      {0x8000F800, 0xCFD, 2, 0},  // misaligned: 0
      {0x8000F800, 0xCFD, 4, 0},
      {0x8000F800, 0xCFF, 2, 0},
      {0x8000F803, 0xCFC, 4, 0x00000029},  // CONFIG_ADDRESS bits 1:0 count
      {0x0000F800, 0xCFC, 4, 0xFFFFFFFF},  // enable bit clear: no cycle
      {0x80002800, 0xCFC, 4, 0xFFFFFFFF},  // nothing at 00:05.0
      // CONFIG_ADDRESS gives its low bytes at whichever byte a read starts; a
      // read that runs past 0xCFB goes on in the data window; 0xCF9 is reset
      // control.
      {0x8012F8A4, 0xCF8, 4, 0x8012F8A4},
      {0x8012F8A4, 0xCF8, 2, 0xF8A4},
      {0x8012F8A4, 0xCF8, 1, 0xA4},
      {0x8012F8A4, 0xCFA, 1, 0xA4},
      {0x8012F8A4, 0xCFB, 1, 0xA4},
      {0x8012F8A4, 0xCFA, 2, 0xF8A4},
      {0x8012F8A4, 0xCFA, 4, 0xFFFFF8A4},  // bus 0x12 is empty
      {0x8000F8A4, 0xCFA, 4, 0x0000F8A4},
      {0x8000F8A4, 0xCFB, 2, 0x00A4},
      {0x8000F8A4, 0xCF9, 1, 0x00},
      {0x8000F8A4, 0xCF9, 2, 0x0000},
      {0x8000F8A4, 0xCF9, 4, 0x00000000},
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
  EXPECT_EQ(PortIn8(0x80), 0xFF) << "q35's port 0x80 keeps nothing it can be read for";
  EXPECT_EQ(PortIn32(0x80), 0xFFFFFFFFu);
  M.Port80ReadsBack = true;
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

// A processor model without CLFLUSH and SSE2 (QEMU's pentium3): the two
// instructions raise #UD, and do nothing when the handler returns.
TEST(SimProcessor, InstructionsCpuidDoesNotAnnounceRaiseInvalidOpcode) {
  Machine M;
  std::vector<uint32_t> Vectors;
  M.ExceptionHandler = [&](uint32_t Vector, uint32_t, uint32_t) { Vectors.push_back(Vector); };
  M.InstructionsFollowCpuid = true;
  AsmMemoryFence();
  EXPECT_TRUE(Vectors.empty()) << "-cpu max announces them all";
  M.Cpuid[1][3] &= ~(1u << 19 | 1u << 26);
  const uint32_t Fences = M.MemoryFences;
  AsmMemoryFence();
  AsmFlushCacheLine(0x1000);
  EXPECT_EQ(Vectors, (std::vector<uint32_t>{6, 6}));
  EXPECT_EQ(M.MemoryFences, Fences);
  EXPECT_TRUE(M.FlushedLines.empty());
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
