// The board's PEIMs that answer the core: Find-FV, memory installation, reset.
#include <gtest/gtest.h>

#include <string>

#include "Board.h"
#include "FakePeiServices.h"
#include "Guids.h"
#include "Q35FlashMap.h"
#include "boards/q35/FindFv/FindFv.h"
#include "boards/q35/MemoryInit/MemoryInit.h"
#include "boards/q35/Q35Board.h"
#include "boards/q35/Reset/Reset.h"
#include "boards/q35/lib/BoardAcpi.h"
#include "platform/PciConfig.h"
#include "sim/SimMachine.h"
#include "support/Guid.h"
#include "tests/helpers/AgentBlockBed.h"

namespace {

TEST(FindFv, NumbersTheBootVolumeThenTheSecondAndThenRunsOut) {
  FakePeiServices Services;
  ASSERT_EQ(FindFvEntry(nullptr, Services.Handle()), EFI_SUCCESS);
  ASSERT_EQ(Services.InstalledPpis.size(), 1u);
  const EFI_PEI_PPI_DESCRIPTOR *Descriptor = Services.InstalledPpis[0];
  EXPECT_EQ(Descriptor->Flags, 0x80000010u);
  EXPECT_TRUE(CompareGuid(Descriptor->Guid, &gPeiFindFvPpiGuid));
  auto *Ppi = static_cast<PEI_FIND_FV_PPI *>(Descriptor->Ppi);

  // Through the installed PPI, as the dispatcher calls it.
  UINT8 Number = 0;
  EFI_FIRMWARE_VOLUME_HEADER *Volume = nullptr;
  ASSERT_EQ(Ppi->FindFv(Ppi, Services.Handle(), &Number, &Volume), EFI_SUCCESS);
  EXPECT_EQ((uint32_t)(uintptr_t)Volume, Q35_BOOT_FV_BASE);
  EXPECT_EQ(Number, 1);
  ASSERT_EQ(Ppi->FindFv(Ppi, Services.Handle(), &Number, &Volume), EFI_SUCCESS);
  EXPECT_EQ((uint32_t)(uintptr_t)Volume, Q35_SECOND_FV_BASE);
  EXPECT_EQ(Number, 2);

  // After the last, and for any larger number: not found, nothing changed.
  for (UINT8 Past : {2, 3, 255}) {
    Number = Past;
    Volume = nullptr;
    EXPECT_EQ(Ppi->FindFv(Ppi, Services.Handle(), &Number, &Volume), EFI_NOT_FOUND);
    EXPECT_EQ(Number, Past);
    EXPECT_EQ(Volume, nullptr);
  }

  EXPECT_EQ(Ppi->FindFv(Ppi, Services.Handle(), nullptr, &Volume), EFI_INVALID_PARAMETER);
  EXPECT_EQ(Ppi->FindFv(Ppi, Services.Handle(), &Number, nullptr), EFI_INVALID_PARAMETER);
}

// What QEMU's -m gives below 4 GiB, from 16 MiB on: from 2816 MiB on, q35 keeps
// only 2 GiB there and maps the rest above 4 GiB, out of the core's reach.
TEST(MemoryInit, InstallsTheMemoryBelowFourGigabytesAboveSixteenMegabytes) {
  const struct {
    uint64_t MachineMegabytes;
    uint64_t InstalledMegabytes;
  } Cases[] = {{20, 4}, {256, 240}, {2815, 2799}, {2816, 2032}, {3072, 2032}, {4096, 2032}};
  for (const auto &Case : Cases) {
    SCOPED_TRACE(Case.MachineMegabytes);
    sim::Machine Machine;
    Machine.SetMemorySize(Case.MachineMegabytes << 20);
    FakePeiServices Services;

    ASSERT_EQ(MemoryInitEntry(nullptr, Services.Handle()), EFI_SUCCESS);
    ASSERT_EQ(Services.MemoryInstalls.size(), 1u);
    EXPECT_EQ(Services.MemoryInstalls[0].Begin, 0x01000000u);
    EXPECT_EQ(Services.MemoryInstalls[0].Length, Case.InstalledMegabytes << 20);
  }
}

TEST(MemoryInit, SizesFromTheCmosUnitsWithinLimits) {
  const struct {
    uint8_t Low, High;
    uint64_t Length;
  } Cases[] = {
      {0x00, 0x0F, 0x0F000000},               // 240 MiB
      {0x10, 0x00, 0x00100000},               // 1 MiB, the least accepted
      {0xFF, 0xFF, 0xB0000000 - 0x01000000},  // capped below the PCIe window
  };
  for (const auto &Case : Cases) {
    SCOPED_TRACE(testing::Message() << std::hex << int(Case.High) << int(Case.Low));
    sim::Machine Machine;
    Machine.Cmos[CMOS_EXTENDED_MEMORY_LOW] = Case.Low;
    Machine.Cmos[CMOS_EXTENDED_MEMORY_HIGH] = Case.High;
    FakePeiServices Services;

    EXPECT_EQ(MemoryInitEntry(nullptr, Services.Handle()), EFI_SUCCESS);
    ASSERT_EQ(Services.MemoryInstalls.size(), 1u);
    EXPECT_EQ(Services.MemoryInstalls[0].Length, Case.Length);
  }
}

// Without enough memory the core cannot go on: MemoryInit reports the failed
// check as an assertion through the agent (straight to the line, terminal or
// not), says what it found against what it needs and ends the run with its own
// value.
TEST(MemoryInit, TooLittleMemoryEndsTheRunSayingHowMuch) {
  const struct {
    uint8_t Low;
    const char *Line;
  } Cases[] = {
      {0x0F, "MemoryInit: 960 KiB of memory above 16 MiB, at least 1024 KiB needed\r\n"},
      {0x00, "MemoryInit: 0 KiB of memory above 16 MiB, at least 1024 KiB needed\r\n"},  // -m 16M
  };
  for (const auto &Case : Cases) {
    SCOPED_TRACE(Case.Line);
    sim::Machine Machine;
    test_support::AgentBlockBed Agent(Machine, {.Unlocked = false, .TerminalPresent = false});
    Machine.Cmos[CMOS_EXTENDED_MEMORY_LOW] = Case.Low;
    Machine.Cmos[CMOS_EXTENDED_MEMORY_HIGH] = 0;
    FakePeiServices Services;

    const sim::RunResult Result = Machine.Run([&] { MemoryInitEntry(nullptr, Services.Handle()); });

    EXPECT_EQ(Result.End, sim::RunEnd::DebugExit);
    EXPECT_EQ(Result.ExitValue, MEMORY_INIT_EXIT_TOO_LITTLE);
    const std::string Output = Machine.SerialOutput();
    const std::string Assertion = "\r\nASSERT: boards/q35/MemoryInit/MemoryInit +";
    ASSERT_EQ(Output.rfind(Assertion, 0), 0u) << Output;
    const size_t Line = Output.find(": Length >= MEMORY_INIT_MINIMUM\r\n");
    ASSERT_NE(Line, std::string::npos) << Output;
    EXPECT_GT(std::stoul(Output.substr(Assertion.size(), Line - Assertion.size())), 0u);
    EXPECT_EQ(Output.substr(Output.find('\n', Line) + 1),
              std::string(Case.Line) + "dead end 0x33: too little memory for the PEI core\r\n");
    EXPECT_TRUE(Agent.Ring().empty());
    EXPECT_TRUE(Services.MemoryInstalls.empty());
  }
}

TEST(Reset, SelectsAFullResetThenStartsIt) {
  sim::Machine Machine;
  FakePeiServices Services;
  ASSERT_EQ(ResetEntry(nullptr, Services.Handle()), EFI_SUCCESS);
  ASSERT_EQ(Services.InstalledPpis.size(), 1u);
  EXPECT_TRUE(CompareGuid(Services.InstalledPpis[0]->Guid, &gPeiResetPpiGuid));
  auto *Ppi = static_cast<PEI_RESET_PPI *>(Services.InstalledPpis[0]->Ppi);

  const sim::RunResult Result = Machine.Run([&] { Ppi->ResetSystem(Services.Handle()); });

  EXPECT_EQ(Result.End, sim::RunEnd::Reset);
  const auto Writes = Machine.PortWrites(0xCF9);
  ASSERT_EQ(Writes.size(), 2u);
  EXPECT_EQ(Writes[0].Value, 0x02u);
  EXPECT_EQ(Writes[1].Value, 0x06u);
}

TEST(BoardAcpi, MapsTheAcpiBlockSoThatThePmTimerRuns) {
  sim::Machine Machine;
  uint8_t *Lpc = Machine.PciFunction(0, 31, 0);
  Lpc[0x44] = 0x03;  // an SCI routing the firmware must keep
  ASSERT_FALSE(Machine.AcpiDecoded());

  BoardEnableAcpiBlock();

  EXPECT_TRUE(Machine.AcpiDecoded());
  EXPECT_EQ(Machine.AcpiBase(), 0x1800);
  EXPECT_EQ(Lpc[0x44], 0x83);
  const uint32_t First = Machine.PortRead(0x1808, 4) & 0xFFFFFF;
  Machine.Advance(1000);  // a read comes sooner than the next tick
  EXPECT_NE(Machine.PortRead(0x1808, 4) & 0xFFFFFF, First);
}

}  // namespace

namespace {

// The dead ends that code without a board names end on the board's own values,
// each with its line.
TEST(BoardDeadEnd, EachDeadEndOfTheCoreImageEndsWithItsOwnValueAndLine) {
  const struct {
    UINT32 DeadEnd;
    uint32_t Value;
    const char *Line;
  } Cases[] = {
      {BOARD_DEAD_END_CORE_RETURNED, CORE_EXIT_NO_HAND_OFF,
       "dead end 0x34: the PEI core returned after the move to permanent memory (no DXE IPL, or "
       "it returned)\r\n"},
      {0x77, BOARD_EXIT_UNKNOWN_DEAD_END,
       "dead end 0x3F: a dead end the board has no value for\r\n"},
  };
  for (const auto &Case : Cases) {
    SCOPED_TRACE(Case.DeadEnd);
    sim::Machine Machine;
    const sim::RunResult Result = Machine.Run([&] { BoardDeadEnd(Case.DeadEnd); });
    EXPECT_EQ(Result.End, sim::RunEnd::DebugExit);
    EXPECT_EQ(Result.ExitValue, Case.Value);
    EXPECT_EQ(Machine.SerialOutput(), Case.Line);
  }
}

}  // namespace
