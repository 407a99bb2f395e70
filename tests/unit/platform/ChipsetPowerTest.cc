// Reset, power-off, the wake test and the early set-up, as port and configuration
// accesses on the simulated q35.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "platform/LpcBridge.h"
#include "platform/chipset/ChipsetPower.h"
#include "platform/chipset/ConfigPort.h"
#include "platform/chipset/PlatformEarlyInit.h"
#include "platform/chipset/Smc.h"
#include "platform/chipset/SmcScrambled.h"
#include "sim/SimMachine.h"

namespace {

using sim::PortAccess;

// Order matters: bit 2 of port 0xCF9 starts the reset, so the write of 0x02 has to come before
// 0x06.
TEST(ChipsetPower, ResetWritesTwoThenTheTypeToCf9) {
  sim::Machine M;
  sim::RunResult Result = M.Run([] { ResetSystemCf9(RESET_TYPE_CONSOLE); });
  EXPECT_EQ(Result.End, sim::RunEnd::Reset);
  EXPECT_EQ(M.PortWrites(RESET_CONTROL_PORT),
            (std::vector<PortAccess>{{0xCF9, 1, true, 0x02}, {0xCF9, 1, true, 0x06}}));
}

TEST(ChipsetPower, PowerOffKeepsTheOtherControlBitsAndAsksForSleepTypeSeven) {
  sim::Machine M;
  M.EnableAcpi();
  // 0xC3FF leaves bits 10 to 13 clear. Sleep type 7 in bits 10 to 12 adds 0x1C00 and the sleep
  // enable bit adds 0x2000, giving the 0xFFFF expected below in a single write.
  M.Pm1Control = 0xC3FF;  // every bit outside the sleep field set
  sim::RunResult Result = M.Run([] { PowerOffSystem(); });
  EXPECT_EQ(Result.End, sim::RunEnd::PowerOff);
  EXPECT_EQ(Result.ExitValue, 7u);
  ASSERT_EQ(M.PortWrites(ACPI_PM1_CONTROL_PORT).size(), 1u);
  EXPECT_EQ(M.PortWrites(ACPI_PM1_CONTROL_PORT)[0], (PortAccess{0x1804, 2, true, 0xFFFF}));
}

// The sleep type is bits 10 to 12 of the control value: 0x1400 >> 10 is 5 and 0x1800 >> 10 is 6.
// The wake bit is 0x8000 in the status. Each refusing case changes one input of the first,
// accepted case.
TEST(ChipsetPower, ResumeFromSleepNeedsTheWakeBitsAndTypeFiveOrSix) {
  struct Case {
    uint32_t LpcA4;
    uint16_t Status;
    uint16_t Control;
    bool Resuming;
  } Cases[] = {
      {0, 0x8000, 0x1400, true},   // sleep type 5
      {0, 0x8000, 0x1800, true},   // sleep type 6
      {0, 0x8001, 0x1401, true},   // other bits do not matter
      {2, 0x8000, 0x1400, false},  // the bridge says no sleep state
      {0, 0x8800, 0x1400, false},  // bit 11 set
      {0, 0x0000, 0x1400, false},  // no wake
      {0, 0x8000, 0x1C00, false},  // sleep type 7
      {0, 0x8000, 0x0000, false},  // sleep type 0
  };
  for (const Case &C : Cases) {
    // A new machine for each case keeps register values from carrying over.
    sim::Machine M;
    M.EnableAcpi();
    std::memcpy(M.PciFunction(0, 31, 0) + LPC_SLEEP_STATE_REGISTER, &C.LpcA4, 4);
    M.Pm1Status = C.Status;
    M.Pm1Control = C.Control;
    EXPECT_EQ(IsResumingFromSleep(), C.Resuming)
        << std::hex << C.LpcA4 << " " << C.Status << " " << C.Control;
  }
}

TEST(PlatformEarlyInit, ProgramsTheBridgeMovesTheConfigurationPortAndReadsTheSmc) {
  sim::Machine M;
  M.SmcInstallPlatformKeys();
  // The device starts at its reset index, so finding it at CONFIG_PORT_INDEX afterwards proves the
  // move.
  M.ConfigPortIndex = CONFIG_PORT_RESET_INDEX;
  PlatformEarlyInit();

  // Configuration writes, in order, as (address, value).
  std::vector<std::pair<uint32_t, uint32_t>> Writes;
  // A write to 0xCF8 only selects a register, so each data write is paired with the latest
  // address. In 0x8000F840, bit 31 enables the access, 0xF800 is device 31, function 0, and 0x40
  // is the register.
  uint32_t Address = 0;
  for (const PortAccess &Access : M.PortLog) {
    if (Access.Write && Access.Port == 0xCF8) {
      Address = Access.Value;
    } else if (Access.Write && Access.Port == 0xCFC) {
      Writes.emplace_back(Address, Access.Value);
    }
  }
  // Read back after the run, so the list below checks when register 0x44 is written and with its
  // final value, while bit 7 is checked separately.
  const uint8_t Control44 = M.PciFunction(0, 31, 0)[0x44];
  EXPECT_EQ(Writes, (std::vector<std::pair<uint32_t, uint32_t>>{
                        {0x8000F840, 0x1800},
                        {0x8000F844, Control44},
                        {0x8000F880, 0x3C030010},
                        {0x8000F884, 0x000C0681},
                        {0x8000F888, 0x000C1641},
                        {0x8000F888, 0},
                        {0x8000F88C, 0x001C0301},
                        {0x8000F898, 0xFEF00001},
                    }));
  EXPECT_NE(Control44 & 0x80, 0);
  EXPECT_TRUE(M.AcpiDecoded());
  EXPECT_EQ(M.AcpiBase(), 0x1800);
  EXPECT_EQ(M.ConfigPortIndex, CONFIG_PORT_INDEX);
  EXPECT_FALSE(M.ConfigPortInConfigMode) << "the exit key went to the new port";
  EXPECT_EQ(M.SmcCommands, std::vector<uint8_t>{SMC_COMMAND_READ_KEY});
  const std::vector<PortAccess> Data = M.PortWrites(SMC_DATA_PORT);
  // Four key characters and then the length, here 1, go to the data port. The size is asserted
  // first because the lines below index into the list.
  ASSERT_EQ(Data.size(), 5u);
  EXPECT_EQ(Data[0].Value, 'E');
  EXPECT_EQ(Data[3].Value, 'T');
  EXPECT_EQ(Data[4].Value, 1u);
}

TEST(ConfigPort, AbsentDeviceIsLeftWithoutTheExitKey) {
  sim::Machine M;
  EXPECT_FALSE(ConfigPortPresent(CONFIG_PORT_INDEX));
  // 0x55 enters configuration mode and 0x00 selects register 0. Nothing follows, since no device
  // answered.
  EXPECT_EQ(M.PortWrites(CONFIG_PORT_INDEX),
            (std::vector<PortAccess>{{0x2E, 1, true, 0x55}, {0x2E, 1, true, 0x00}}));
}

TEST(ConfigPort, PresentDeviceAndItsSerialPortSwitches) {
  sim::Machine M;
  M.ConfigPortIndex = CONFIG_PORT_INDEX;
  // A nonzero value in register 0 is what the presence check finds here.
  M.ConfigPortRegisters[0] = 0x01;
  EXPECT_TRUE(ConfigPortPresent(CONFIG_PORT_INDEX));
  // The check leaves configuration mode again, so the switch functions below have to enter it
  // themselves.
  EXPECT_FALSE(M.ConfigPortInConfigMode);
  ConfigPortUartOn(CONFIG_PORT_INDEX);
  EXPECT_EQ(M.ConfigPortRegisters[0x24], 0xFE);
  EXPECT_EQ(M.ConfigPortRegisters[0x30], 0x68);
  ConfigPortUartOff(CONFIG_PORT_INDEX);
  EXPECT_EQ(M.ConfigPortRegisters[0x24], 0x00);
  EXPECT_FALSE(M.ConfigPortInConfigMode);
}

}  // namespace
