// The serial transport on the simulated machine: the terminal probe and its
// parser, the timed reads, the host command, and the three ways of finding a
// terminal (stored in the SMC, the SMC-routed line, the direct line).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "agent/transport/SerialTransport.h"
#include "platform/Uart16550Registers.h"
#include "platform/chipset/Smc.h"
#include "platform/chipset/SmcScrambled.h"
#include "sim/SimMachine.h"
#include "sim/Terminal.h"

namespace {

// The terminal's device attributes request, ESC [ c. A terminal replies with ESC [ ?, parameters
// separated by semicolons, and a closing c.
const std::string Query = "\x1B[c";

class SerialTransportTest : public ::testing::Test {
 protected:
  void SetUp() override { M.EnableAcpi(); }
  // Returns a reference, so a test can both read a key and assign its bytes on the simulated SMC.
  std::vector<uint8_t> &Key(const char *Name) { return M.SmcKeys[SmcKeyFromText(Name)].Data; }
  sim::Machine M;
};

TEST_F(SerialTransportTest, ProbeAnswers) {
  struct Case {
    const char *Reply;
    // Parameter 1 sets bit 0 and parameter L sets bit 1, while 2 adds nothing. So "1;2" gives 0x01
    // and "1;L" gives 0x03.
    uint8_t Flags;
    // Follows bit 0 alone: a reply with only L has flags 0x02 but does not count as a terminal
    // present.
    uint8_t Present;
  } Cases[] = {
      {"\x1B[?1;2c", 0x01, 1}, {"\x1B[?1;Lc", 0x03, 1},
      {"\x1B[?Lc", 0x02, 0},   {"\x1B[?62c", 0x00, 0},  // a two-character parameter ends the parse
      {"\x1B[?c", 0x00, 0},                             // no parameter
      {"\x1B[?1;c", 0x00, 0},                           // an empty parameter
      {"\x1B[1c", 0x00, 0},                             // not the reply prefix
      {"\x1B[?1;2", 0x00, 0},                           // silence before the end
      {"", 0x00, 0},
  };
  for (const Case &C : Cases) {
    // A new machine for each case, so that no unread reply bytes or recorded output pass from one
    // case to the next.
    sim::Machine Fresh;
    Fresh.EnableAcpi();
    sim::Terminal Far(Fresh, C.Reply);
    // Filled with a value no case expects, which shows that both outputs are written even when
    // nothing answers.
    uint8_t Present = 0xEE, Flags = 0xEE;
    EXPECT_TRUE(SerialProbeTerminal(&Present, &Flags));
    EXPECT_EQ(Flags, C.Flags) << C.Reply + 1;
    EXPECT_EQ(Present, C.Present) << C.Reply + 1;
    EXPECT_EQ(Far.Received(), Query);
  }
}

TEST_F(SerialTransportTest, ProbeGivesUpAfterFiftyMillisecondsOfSilenceBetweenBytes) {
  sim::Terminal Far(M, "\x1B[?1");
  uint8_t Present, Flags;
  SerialProbeTerminal(&Present, &Flags);
  EXPECT_EQ(Flags, 0);
  const uint64_t Elapsed = M.Nanoseconds - Far.LastQueryAt;
  EXPECT_GE(Elapsed, 50'000'000ull);
  EXPECT_LT(Elapsed, 56'000'000ull);

  // A late answer, 40 ms after the query, still counts.
  sim::Machine Late;
  Late.EnableAcpi();
  sim::Terminal Slow(Late);
  Slow.ReplyDelayNanoseconds = 40'000'000;
  SerialProbeTerminal(&Present, &Flags);
  EXPECT_EQ(Present, 1);
}

// Bytes that wait on the line when the probe starts (noise at power-on, keys,
// late answers) are dropped before the query, however many: the first probe
// finds the terminal. QEMU's socket line hands them over sixteen at a time; a
// real port's sender may still be sending them at 115,200 baud.
TEST_F(SerialTransportTest, ProbeDropsWhatWaitsOnTheLineBeforeItAsks) {
  constexpr uint64_t BYTE_AT_115200 = 86'806;  // ns: ten bits a byte
  std::string Junk;
  for (uint32_t Index = 0, Value = 0x2545F491; Index < 4096; Index++) {
    Value = Value * 1664525u + 1013904223u;
    Junk.push_back((char)((Value >> 24) == 0x1B ? 0 : Value >> 24));  // no ESC
  }
  for (const bool Socket : {true, false}) {
    SCOPED_TRACE(Socket ? "socket line" : "real port");
    sim::Machine Line;
    Line.EnableAcpi();
    sim::Terminal Far(Line);
    if (Socket) {
      Line.SerialSocketRefillNanoseconds = 30'000;
      Line.SerialSend(Junk);
    } else {
      for (size_t Index = 0; Index < Junk.size(); Index++) {
        Line.SerialSendAt(Index * BYTE_AT_115200, Junk.substr(Index, 1));
      }
    }
    uint8_t Flags = 0;
    EXPECT_EQ(SerialDetect(&Flags, SERIAL_PROBE_CONSOLE), 1);
    EXPECT_EQ(Far.Queries, 1u);
    EXPECT_EQ(Flags, TERMINAL_PRESENT);
    // The query went out once the line had been quiet for 10 ms.
    if (!Socket) {
      EXPECT_GE(Far.LastQueryAt, Junk.size() * BYTE_AT_115200 + 10'000'000);
      EXPECT_LT(Far.LastQueryAt, Junk.size() * BYTE_AT_115200 + 12'000'000);
    }
  }
}

// A far end that never falls silent still lets the probe end: it drops 16 KiB
// at most, then asks (and here gets noise for an answer).
TEST_F(SerialTransportTest, ProbeEndsOnALineThatNeverFallsQuiet) {
  M.SerialSocketRefillNanoseconds = 30'000;
  sim::Terminal Far(M);
  SerialPortInitialize();
  M.SerialSend(std::string(3 * SERIAL_DRAIN_LIMIT, 'n'));
  uint8_t Present = 1, Flags = 1;
  SerialProbeTerminal(&Present, &Flags);
  EXPECT_EQ(Present, 0);
  EXPECT_EQ(Far.Queries, 1u);
  // Taken: what the FIFO reset dropped, the limit, and one byte as the answer's
  // first; the answer waits behind the rest.
  const size_t Taken = 3 * SERIAL_DRAIN_LIMIT + Far.IdentifyReply.size() - M.SerialPending();
  EXPECT_GE(Taken, SERIAL_DRAIN_LIMIT + 1);
  EXPECT_LE(Taken, SERIAL_DRAIN_LIMIT + 16 + 1);
}

TEST_F(SerialTransportTest, NoUartNoByteSent) {
  // Every read of COM1's range gives 0xFF, as from a port with no device behind it. The terminal
  // attached next would answer a query, so finding none present means that the probe stopped
  // before asking.
  M.AddPortDevice(0x3F8, 0x3FF, {[](uint16_t, uint8_t) { return 0xFFu; }, nullptr});
  sim::Terminal Far(M);
  uint8_t Present = 1, Flags = 1;
  EXPECT_TRUE(SerialProbeTerminal(&Present, &Flags));
  EXPECT_EQ(Present, 0);
  EXPECT_EQ(Flags, 0);
  EXPECT_EQ(SerialDetect(&Flags, SERIAL_PROBE_STARTUP), 0);
  EXPECT_EQ(Flags, 0);
  // Covers both calls above, the probe and the full detection.
  EXPECT_TRUE(M.PortWrites(0x3F8).empty());
}

TEST_F(SerialTransportTest, WriteStringCountsAndTakesNullAndEmpty) {
  EXPECT_EQ(SerialPortWriteString(nullptr), 0u);
  EXPECT_EQ(SerialPortWriteString(""), 0u);
  EXPECT_EQ(SerialPortWriteString("abc"), 3u);
  EXPECT_EQ(M.SerialOutput(), "abc");
}

TEST_F(SerialTransportTest, TimedReadPollsAtMostTriesTimes) {
  uint8_t Byte = 0x5A;
  EXPECT_FALSE(SerialPortReadByteTimeout(&Byte, 1000, 3));
  // Each poll reads the line status register at 0x3FD once, so the number of reads is the number
  // of polls.
  EXPECT_EQ(M.PortReads(0x3FD).size(), 3u);
  EXPECT_EQ(Byte, 0x5A);
  EXPECT_FALSE(SerialPortReadByteTimeout(&Byte, 1000, 0)) << "0 tries is one poll";
  EXPECT_EQ(M.PortReads(0x3FD).size(), 4u);
  // The byte arrives after 1.5 ms, too late for a single 1 ms wait but within three tries.
  M.SerialSendAt(M.Nanoseconds + 1'500'000, "q");
  EXPECT_TRUE(SerialPortReadByteTimeout(&Byte, 1000, 3));
  EXPECT_EQ(Byte, 'q');
}

TEST_F(SerialTransportTest, HostCommand) {
  uint8_t Command = 0xEE;
  M.SerialSend("x");
  // An unknown byte is consumed and reported as 0. Because it is gone, the next call sees the o
  // and not the x again.
  EXPECT_FALSE(SerialReadHostCommand(&Command));
  EXPECT_EQ(Command, 0);
  M.SerialSend("o");
  EXPECT_TRUE(SerialReadHostCommand(&Command));
  EXPECT_EQ(Command, 'o');
  // The line is empty now, so this measures the full wait of about 300 ms. The upper bound allows
  // 20 ms for polling.
  const uint64_t Start = M.Nanoseconds;
  EXPECT_FALSE(SerialReadHostCommand(&Command));
  EXPECT_EQ(Command, 0);
  EXPECT_GE(M.Nanoseconds - Start, 300'000'000ull);
  EXPECT_LT(M.Nanoseconds - Start, 320'000'000ull);
}

// A processor held up now and then (QEMU's, on a loaded host) makes each of the
// window's 1 ms waits end late; the window is 300 ms on the PM timer all the same,
// and still as long where the timer does not run and each wait gives up at once.
TEST_F(SerialTransportTest, HostCommandWindowIsThreeHundredMillisecondsHowEverHeldUp) {
  const struct {
    const char *Name;
    uint32_t StallEvery;  // PM timer reads
    uint64_t StallNanoseconds;
  } Cases[] = {
      {"2 ms at every PM timer read", 1, 2'000'000},
      {"7 ms every 1000th read", 1000, 7'000'000},
  };
  for (const auto &Case : Cases) {
    SCOPED_TRACE(Case.Name);
    M.PmTimerStallEvery = Case.StallEvery;
    M.PmTimerStallNanoseconds = Case.StallNanoseconds;
    uint8_t Command;
    const uint64_t Start = M.Nanoseconds;
    EXPECT_FALSE(SerialReadHostCommand(&Command));
    EXPECT_GE(M.Nanoseconds - Start, 300'000'000ull);
    // Past the end by at most the last try: its poll, delay and timer readings.
    EXPECT_LT(M.Nanoseconds - Start, 301'000'000ull + 4 * Case.StallNanoseconds);
    M.SerialSendAt(M.Nanoseconds + 250'000'000, "p");
    EXPECT_TRUE(SerialReadHostCommand(&Command)) << "a command late in the window";
    EXPECT_EQ(Command, 'p');
  }
}

TEST(SerialHostCommand, WindowWithAStoppedPmTimerEndsAfterItsPolls) {
  sim::Machine M;  // the ACPI block not decoded: every wait gives up at once
  uint8_t Command;
  EXPECT_FALSE(SerialReadHostCommand(&Command));
  EXPECT_EQ(M.PortReads(UART_COM1_BASE + UART_LSR).size(), SERIAL_HOST_COMMAND_TRIES);
}

TEST_F(SerialTransportTest, StoredTerminalFlagsAnswerWithoutProbing) {
  M.SmcInstallPlatformKeys();
  Key("STDK") = {0x00, 0x05};
  uint8_t Flags = 0xEE;
  EXPECT_EQ(SerialDetectRouted(&Flags, SERIAL_PROBE_STORED), 1);
  EXPECT_EQ(Flags, 0x00) << "either byte non-zero counts; the first is the value";
  // No terminal is attached in this test, so the positive answer can come only from the stored
  // key.
  EXPECT_TRUE(M.PortWrites(0x3FB).empty()) << "the UART is not programmed";
  EXPECT_TRUE(M.PortWrites(0x3F8).empty()) << "nor probed";
}

TEST_F(SerialTransportTest, RoutedLineIsKeptWhenATerminalAnswersAndWithdrawnOtherwise) {
  M.SmcInstallPlatformKeys();
  {
    // The inner scope detaches this terminal before the silent one is attached, so it can't answer
    // the second query.
    sim::Terminal Far(M);
    uint8_t Flags = 0;
    EXPECT_EQ(SerialDetectRouted(&Flags, SERIAL_PROBE_CONSOLE), 1);
    EXPECT_EQ(Flags, 0x01);
    EXPECT_EQ(Key("SRTE"), std::vector<uint8_t>{2});
    EXPECT_EQ(Key("SMUX"), std::vector<uint8_t>{2});
  }
  sim::Terminal Silent(M, "");
  uint8_t Flags = 0;
  // Both keys still hold 2 from the first call. The zeros below therefore show that the route was
  // withdrawn, not merely left unset.
  EXPECT_EQ(SerialDetectRouted(&Flags, SERIAL_PROBE_CONSOLE), 0);
  EXPECT_EQ(Key("SRTE"), std::vector<uint8_t>{0});
  EXPECT_EQ(Key("SMUX"), std::vector<uint8_t>{0});
}

TEST_F(SerialTransportTest, RoutedPathSteps) {
  // The stored setting is all zero: on with the mode as asked.
  M.SmcInstallPlatformKeys();
  uint8_t Flags = 0;
  EXPECT_EQ(SerialDetectRouted(&Flags, SERIAL_PROBE_STORED), 0);
  EXPECT_EQ(M.SmcCommands, std::vector<uint8_t>{SMC_COMMAND_READ_KEY}) << "routed not asked for";

  // No SMC answer to STDK: the routed line is tried all the same.
  sim::Machine NoStdk;
  NoStdk.EnableAcpi();
  NoStdk.SmcInstallPlatformKeys();
  // With the key gone its read fails, which is treated differently from a stored zero. The same
  // argument that gave 0 above now goes on to the routed line and finds the terminal.
  NoStdk.SmcKeys.erase(SMC_KEY_STORED_TERMINAL);
  sim::Terminal Far(NoStdk);
  EXPECT_EQ(SerialDetectRouted(&Flags, SERIAL_PROBE_STORED), 1);

  // Waking from a sleep state with the route off: the route is left alone.
  sim::Machine Waking;
  Waking.EnableAcpi();
  Waking.SmcInstallPlatformKeys();
  // Bit 15 of the status register is the ACPI wake status. The control value holds sleep type 5 in
  // bits 10 to 12, so together they describe a machine coming out of a sleep state.
  Waking.Pm1Status = 0x8000;
  Waking.Pm1Control = 0x1400;
  EXPECT_EQ(SerialDetectRouted(&Flags, SERIAL_PROBE_ROUTED), 0);
  // A single key read and no write: the route was looked at and not switched on.
  EXPECT_EQ(Waking.SmcCommands, std::vector<uint8_t>{SMC_COMMAND_READ_KEY});
}

TEST_F(SerialTransportTest, DetectWithoutSmcUsesTheConfigurationPortsSerialPort) {
  M.ConfigPortIndex = CONFIG_PORT_INDEX;
  M.ConfigPortRegisters[0] = 0x01;
  sim::Terminal Far(M);
  uint8_t Flags = 0;
  EXPECT_EQ(SerialDetect(&Flags, SERIAL_PROBE_CONSOLE), 1);
  EXPECT_EQ(Flags, 0x01);
  EXPECT_EQ(M.ConfigPortRegisters[0x24], 0xFE);
  EXPECT_EQ(M.ConfigPortRegisters[0x30], 0x68);
  // Switched off before the SMC was asked, on again after.
  std::vector<uint32_t> Register24;
  uint32_t Selected = 0;
  // The register array keeps only the last value, so the earlier 0x00 can be seen only in the port
  // log. A write to 0x2E selects a register and a write to 0x2F stores into it, so the replay
  // remembers the selection to tell which data writes went to register 0x24.
  for (const sim::PortAccess &Access : M.PortLog) {
    if (Access.Write && Access.Port == 0x2E) {
      Selected = Access.Value;
    } else if (Access.Write && Access.Port == 0x2F && Selected == 0x24) {
      Register24.push_back(Access.Value);
    }
  }
  EXPECT_EQ(Register24, (std::vector<uint32_t>{0x00, 0xFE}));
}

TEST_F(SerialTransportTest, DetectOnQ35FindsTheTerminalOnTheDirectLine) {
  sim::Terminal Far(M, sim::Terminal::LogReaderReply);
  uint8_t Flags = 0;
  EXPECT_EQ(SerialDetect(&Flags, SERIAL_PROBE_STARTUP), 1);
  EXPECT_EQ(Flags, 0x03);
  // One query in all: the ways tried before the direct line gave up without probing the terminal.
  EXPECT_EQ(Far.Queries, 1u);
}

}  // namespace
