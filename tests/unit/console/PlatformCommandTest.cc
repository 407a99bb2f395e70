// The settings, power, SMC and information commands.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "RomVersionBannerText.h"
#include "console/commands/ConsoleCommands.h"
#include "diagnostics/memtest/MemoryTest.h"
#include "platform/chipset/Smc.h"
#include "tests/unit/console/ConsoleTestBed.h"

namespace {

using console_test::ConsoleBed;

TEST(SettingsCommandTest, FeatureFlagsChannelsNmiAndNvram) {
  for (bool Access : {false, true}) {
    SCOPED_TRACE(Access);
    ConsoleBed Bed(Access);
    DEBUG_AGENT_CONTEXT &C = Bed.Context();
    C.DebugFeatureFlags = 0x60;
    EXPECT_EQ(Bed.Command("dff").Line, "DebugFeatureFlags: 0x60\n");
    Bed.Command("dff(421)");
    EXPECT_EQ(C.DebugFeatureFlags, Access ? 0x421u : 0x60u);
    Bed.Command("dff(1, 2)");
    EXPECT_EQ(C.DebugFeatureFlags, Access ? 0x421u : 0x60u);

    Bed.Command("nmi disable");
    EXPECT_EQ(C.DebugFeatureFlags & DEBUG_FEATURE_NMI, 0u);
    Bed.Command("nmi enable");
    EXPECT_EQ(C.DebugFeatureFlags & DEBUG_FEATURE_NMI, Access ? 1u : 0u);

    Bed.Command("memchannel(2) dis");
    EXPECT_EQ(C.ChannelDisableMask, Access ? 0x04 : 0);
    EXPECT_EQ(Bed.Command("memchannel").Line,
              Access ? "ChannelDisableMask = 0x4\n" : "ChannelDisableMask = 0x0\n");
    Bed.Command("memchannel(22) dis");  // 22 mod 32: bit 22 of a byte, nothing
    Bed.Command("memchannel(9) dis");
    Bed.Command("memchannel(2)");  // rejected by its parser
    EXPECT_EQ(C.ChannelDisableMask, Access ? 0x04 : 0);
    Bed.Command("memchannel(0n34) dis");  // 34 mod 32 = 2: already set
    Bed.Command("memchannel(2) en");
    EXPECT_EQ(C.ChannelDisableMask, 0);

    // The NVRAM-clear request needs no permission.
    Bed.Command("nvram clear ");
    EXPECT_EQ(C.NvramFlags, 0);
    Bed.Command("nvram clear");
    EXPECT_EQ(C.NvramFlags, 1);
  }
}

// Running the memory test overwrites the range it is given, whatever lives there:
// it needs DebugAccessAllowed. Showing and switching the test's flag do not.
TEST(SettingsCommandTest, MemoryTest) {
  for (bool Access : {false, true}) {
    SCOPED_TRACE(Access);
    ConsoleBed Bed(Access);
    Bed.Command("peimemtest en");
    EXPECT_EQ(Bed.Command("peimemtest").Line, "MemoryTestEnable = 0x1\n");
    Bed.Command("peimemtest dis");
    EXPECT_EQ(Bed.Context().MemoryTestEnable, 0);
    EXPECT_EQ(Bed.Command("peimemtest x").Line, "MemoryTestEnable = 0x0\n");

    // One 2 MiB chunk through the address test: each dword ends up holding its
    // own address.
    uint8_t *Chunk = Bed.Ram(0x200000, 0x200000);
    EXPECT_EQ(Bed.Command("peimemtest(100000)").Line, "");
    EXPECT_EQ(Bed.Command("peimemtest(200000, 400000, 1)").Line,
              Access ? "starting address test\n" : "");
    uint32_t Last = 0;
    std::memcpy(&Last, Chunk + 0x200000 - 4, 4);
    EXPECT_EQ(Last, Access ? 0x3FFFFCu : 0u);
    // Without a test number all seven run (here over an empty range).
    const std::string All = Bed.Command("peimemtest(200000, 200000)").Line;
    EXPECT_EQ(All.rfind("starting pattern test\n", 0) == 0, Access) << All;
    EXPECT_EQ(All.find("starting walking one test\n") != std::string::npos, Access) << All;
    EXPECT_EQ(Bed.Command("peimemtest(200000, 300000)").Line, Access ? MemoryTestNoWholeChunk : "");
  }
}

// A fault inside a test (here a page fault on a write of the address test) comes
// back to the console's recovery point with the write-back window closed: MSRs
// 0x200 and 0x201 hold what they held before, and the console takes the next
// line. The window was open for that write.
TEST(SettingsCommandTest, MemoryTestFaultClosesTheWindowBeforeTheConsoleRecovers) {
  ConsoleBed Bed;
  Bed.Ram(0x200000, 0x200000);
  Bed.Machine.Faults.push_back({sim::FaultOn::Mmio, 0x300000, 14, 2, 1});
  Bed.Type("peimemtest(200000, 400000, 1)\rdword(3ffffc)\r");
  const auto Result = Bed.Run();
  EXPECT_TRUE(Result.OutOfInput()) << console_test::Visible(Result.Line);
  EXPECT_NE(Result.Line.find("starting address test\nException occurred, recovering...\n"),
            std::string::npos)
      << console_test::Visible(Result.Line);
  EXPECT_NE(Result.Line.find("0x003ffffc: 00000000"), std::string::npos) << "the test stopped";
  bool Opened = false;
  for (const sim::MsrAccess &Access : Bed.Machine.MsrLog) {
    Opened = Opened || (Access.Write && Access.Index == 0x201 && (Access.Value & 0x800) != 0);
  }
  EXPECT_TRUE(Opened);
  EXPECT_EQ(Bed.Machine.Msrs[0x200], 0u);
  EXPECT_EQ(Bed.Machine.Msrs[0x201], 0u);
}

TEST(PowerCommandTest, ResetAndShutdownEndTheRun) {
  struct Case {
    const char *Line;
    sim::RunEnd End;
    uint32_t Value;
  } Cases[] = {
      {"reset", sim::RunEnd::Reset, 0x06},
      {"reset w", sim::RunEnd::Reset, 0x06},
      {"reset cold", sim::RunEnd::Reset, 0x0E},
      {"shutdown", sim::RunEnd::PowerOff, 7},
  };
  for (const Case &C : Cases) {
    ConsoleBed Bed;
    Bed.Machine.EnableAcpi();
    auto Result = Bed.Command(C.Line);
    EXPECT_EQ(Result.Run.End, C.End) << C.Line;
    EXPECT_EQ(Result.Run.ExitValue, C.Value) << C.Line;
    const auto Writes = Bed.Machine.PortWrites(0xCF9);
    if (C.End == sim::RunEnd::Reset) {
      ASSERT_EQ(Writes.size(), 2u) << C.Line;
      EXPECT_EQ(Writes[0].Value, 0x02u) << C.Line;
    }
    EXPECT_EQ(Bed.Machine.Cmos[0xAC], 0) << C.Line;

    ConsoleBed Locked(false);
    Locked.Machine.EnableAcpi();
    EXPECT_TRUE(Locked.Command(C.Line).Resumed()) << C.Line;
  }

  // reset r leaves the letter in CMOS for the next start-up, then resets warm. The
  // register is in the upper bank, which q35 lacks.
  ConsoleBed Bed;
  Bed.Machine.CmosUpperBankPresent = true;
  auto Result = Bed.Command("reset r");
  EXPECT_EQ(Result.Run.End, sim::RunEnd::Reset);
  EXPECT_EQ(Result.Run.ExitValue, 0x06u);
  EXPECT_EQ(Bed.Machine.Cmos[0xAC], 'r');

  ConsoleBed Shut;
  Shut.Machine.EnableAcpi();
  EXPECT_TRUE(Shut.Command("shutdown(1)").Resumed());
}

TEST(InformationCommandTest, BannerSerialNumberClockAndLog) {
  ConsoleBed Bed;
  EXPECT_EQ(Bed.Command("rominfo").Line, PEI_ROM_VERSION_BANNER_TEXT);
  EXPECT_EQ(Bed.Command("serialnumber").Line, "MLB SN: XXXXXXXXXXXXXXXXX\n");
  Bed.Machine.SetClock(2021, 3, 5, 9, 7, 3);
  EXPECT_EQ(Bed.Command("timestamp").Line, "2021-03-05 09:07:03\n");
  Bed.Machine.Cmos[0x08] = 0x13;  // month 13: the date is left at zeros
  EXPECT_EQ(Bed.Command("timestamp").Line, "0000-00-00 09:07:03\n");
  EXPECT_EQ(Bed.Command("timestamp(1)").Line, "");

  // In marker mode the serial number and the clock are markers.
  Bed.Context().MarkerMode = 1;
  EXPECT_EQ(Bed.Command("serialnumber").Line, "\n!snXXXXXXXXXXXXXXXXX\n");
  EXPECT_EQ(Bed.Command("timestamp").Line, "");  // an implausible clock: no marker at all
  Bed.Machine.SetClock(2021, 3, 5, 9, 7, 3);
  EXPECT_EQ(Bed.Command("timestamp").Line, "\n!ts20210305090703\n");

  // bootlog replays what was printed, the replay itself not included.
  const std::string Log = Bed.Command("bootlog").Line;
  ASSERT_EQ(Log.size(), CONSOLE_OUTPUT_LOG_SIZE + 1);
  EXPECT_EQ(Log.substr(Log.size() - 20), "\n!ts20210305090703\n\n");
  EXPECT_EQ(Bed.Command("bootlog 1").Line.size(), CONSOLE_OUTPUT_LOG_SIZE + 1);
  EXPECT_EQ(Bed.Command("bootlog(1)").Line, "");
}

// One byte-sized key, one of four bytes, one empty and one too large for the
// console's buffer.
void InstallKeys(ConsoleBed &Bed) {
  sim::Machine &M = Bed.Machine;
  M.EnableAcpi();
  M.SmcPresent = true;
  M.SmcKeys[SmcKeyFromText("ABCD")] = {{1, 2, 3, 0xFE}, SmcKeyFromText("ui32"), 0xC0};
  M.SmcKeys[SmcKeyFromText("ONEB")] = {{0x11}, SmcKeyFromText("ui8 "), 0xD0};
  M.SmcKeys[SmcKeyFromText("ZERO")] = {{}, SmcKeyFromText("flag"), 0x80};
  M.SmcKeys[SmcKeyFromText("HUGE")] = {std::vector<uint8_t>(121, 0x33), SmcKeyFromText("ch8*"),
                                       0x80};
}

std::vector<uint8_t> KeyData(ConsoleBed &Bed, const char *Name) {
  return Bed.Machine.SmcKeys[SmcKeyFromText(Name)].Data;
}

TEST(SmcCommandTest, ReadAndDescribeKeys) {
  for (bool Access : {false, true}) {
    SCOPED_TRACE(Access);
    ConsoleBed Bed(Access);
    InstallKeys(Bed);
    EXPECT_EQ(Bed.Command("smckeyinfo(ABCD)").Line,
              "Size: 4, DataType: 0x75693332 Attributes: 0xc0\n");
    EXPECT_EQ(Bed.Command("smckey(ABCD)").Line, "ABCD [4]: 0x01 0x02 0x03 0xfe \n");
    EXPECT_EQ(Bed.Command("smckey(ZERO)").Line, "ZERO [0]: \n");
    EXPECT_EQ(Bed.Command("smckey(HUGE)").Line, "HUGE [121]: ");  // beyond the buffer
    EXPECT_EQ(Bed.Command("smckey(NONE)").Line, "");
    EXPECT_EQ(Bed.Command("smckeyinfo(NONE)").Line, "");
  }
}

TEST(SmcCommandTest, OnlyOneByteKeysAreWrittenAndOnlyWithAccess) {
  {
    ConsoleBed Bed;
    InstallKeys(Bed);
    EXPECT_EQ(Bed.Command("smckey(ONEB) = 5").Line, "ONEB [1]: 0x05 \n");
    EXPECT_EQ(KeyData(Bed, "ONEB"), std::vector<uint8_t>{5});
    EXPECT_EQ(Bed.Command("smckey(ABCD) = 5").Line, "ABCD [4]: Unsupported\n");
    EXPECT_EQ(KeyData(Bed, "ABCD"), (std::vector<uint8_t>{1, 2, 3, 0xFE}));
  }
  ConsoleBed Locked(false);
  InstallKeys(Locked);
  EXPECT_EQ(Locked.Command("smckey(ONEB) = 5").Line, "ONEB [1]: ");
  EXPECT_EQ(KeyData(Locked, "ONEB"), std::vector<uint8_t>{0x11});
}

TEST(SmcCommandTest, AnSmcThatNeverAnswersPrintsNothing) {
  ConsoleBed Bed;
  InstallKeys(Bed);
  Bed.Machine.SmcStatusOverride = 0xFF;
  EXPECT_EQ(Bed.Command("smckey(ABCD)").Line, "");
  EXPECT_EQ(Bed.Command("smckeyinfo(ABCD)").Line, "");
}

}  // namespace
