// The SMC byte protocol against the simulated controller: what goes out on the two
// ports, typed key information, a controller that never answers, and the
// scrambled keys the build settings hold.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/chipset/Smc.h"
#include "platform/chipset/SmcScrambled.h"
#include "sim/SimMachine.h"

namespace {

// Runs key transactions against a simulated controller that holds one three-byte key, TEST, then
// inspects the port log, the recorded commands and the key store. Commands go to the status port
// and are recorded in SmcCommands, while key, length and data bytes go to the data port, whose
// writes are collected here in order. The failure tests swap the status behaviour before calling
// the driver. The last two tests cover scrambled keys and build their own machine.
std::vector<uint32_t> DataWrites(const sim::Machine &M) {
  std::vector<uint32_t> Bytes;
  for (const sim::PortAccess &Access : M.PortWrites(SMC_DATA_PORT)) {
    Bytes.push_back(Access.Value);
  }
  return Bytes;
}

// The first character sits in the top byte, so 0x54455354 becomes "TEST".
std::string KeyText(uint32_t Key) {
  return {(char)(Key >> 24), (char)(Key >> 16), (char)(Key >> 8), (char)Key};
}

class SmcTest : public ::testing::Test {
 protected:
  void SetUp() override {
    M.EnableAcpi();
    M.SmcPresent = true;
    // The entry holds data, type and attributes. It has no size field, so the size of 3 that the
    // key information test expects comes from the number of data bytes.
    M.SmcKeys[SmcKeyFromText("TEST")] = {{0x11, 0x22, 0x33}, SmcKeyFromText("ui16"), 0x90};
  }
  sim::Machine M;
};

TEST_F(SmcTest, ReadSendsCommandKeyInReadingOrderAndLengthThenReadsTheData) {
  uint8_t Buffer[3] = {};
  ASSERT_TRUE(SmcReadKey(SmcKeyFromText("TEST"), 3, Buffer));
  EXPECT_EQ(Buffer[0], 0x11);
  EXPECT_EQ(Buffer[2], 0x33);
  EXPECT_EQ(M.SmcCommands, std::vector<uint8_t>{SMC_COMMAND_READ_KEY});
  EXPECT_EQ(DataWrites(M), (std::vector<uint32_t>{'T', 'E', 'S', 'T', 3}));
}

TEST_F(SmcTest, ReadOfLengthZeroSendsTheLengthAndReadsNothing) {
  uint8_t Untouched = 0xA5;
  EXPECT_TRUE(SmcReadKey(SmcKeyFromText("TEST"), 0, &Untouched));
  EXPECT_EQ(DataWrites(M), (std::vector<uint32_t>{'T', 'E', 'S', 'T', 0}));
  EXPECT_TRUE(M.PortReads(SMC_DATA_PORT).empty());
  EXPECT_EQ(Untouched, 0xA5);
}

TEST_F(SmcTest, WriteStoresTheBytes) {
  const uint8_t Data[2] = {0x0A, 0x0B};
  ASSERT_TRUE(SmcWriteKey(SmcKeyFromText("TEST"), 2, Data));
  // Two bytes written over a three-byte key leave exactly two in the store; the old 0x33 does not
  // survive.
  EXPECT_EQ(M.SmcKeys[SmcKeyFromText("TEST")].Data, (std::vector<uint8_t>{0x0A, 0x0B}));
  EXPECT_EQ(M.SmcCommands, std::vector<uint8_t>{SMC_COMMAND_WRITE_KEY});
  EXPECT_EQ(DataWrites(M), (std::vector<uint32_t>{'T', 'E', 'S', 'T', 2, 0x0A, 0x0B}));
}

TEST_F(SmcTest, KeyInfoGivesSizeTypeFirstByteHighAndAttributes) {
  uint8_t Size = 0, Attributes = 0;
  // Starting from all ones shows that every byte of the type gets replaced, not just some of them.
  uint32_t Type = 0xFFFFFFFF;
  ASSERT_TRUE(SmcGetKeyInfo(SmcKeyFromText("TEST"), &Size, &Type, &Attributes));
  EXPECT_EQ(Size, 3);
  EXPECT_EQ(Type, 0x75693136u) << "'u' 'i' '1' '6'";
  EXPECT_EQ(Attributes, 0x90);
}

TEST_F(SmcTest, UnknownKeyTimesOutInTheFirstDataWait) {
  uint8_t Byte;
  EXPECT_FALSE(SmcReadKey(SmcKeyFromText("NONE"), 1, &Byte));
  // The next transaction starts cleanly.
  uint8_t Buffer[3];
  EXPECT_TRUE(SmcReadKey(SmcKeyFromText("TEST"), 3, Buffer));
}

TEST_F(SmcTest, ControllerThatStaysBusyFailsAfterAboutOneHundredMillisecondsWithoutWriting) {
  M.SmcStatusOverride = SMC_STATUS_BUSY;
  const uint64_t Start = M.Nanoseconds;
  uint8_t Buffer[1];
  EXPECT_FALSE(SmcReadKey(SmcKeyFromText("TEST"), 1, Buffer));
  EXPECT_FALSE(SmcWriteKey(SmcKeyFromText("TEST"), 1, Buffer));
  uint8_t Size;
  uint32_t Type;
  EXPECT_FALSE(SmcGetKeyInfo(SmcKeyFromText("TEST"), &Size, &Type, &Size));
  EXPECT_TRUE(M.PortWrites(SMC_DATA_PORT).empty());
  EXPECT_TRUE(M.PortWrites(SMC_STATUS_PORT).empty());
  // Each of the three calls uses up exactly one wait of SMC_WAIT_TRIES status reads. A call that
  // went on to another wait after the failed one would raise this count.
  EXPECT_EQ(M.PortReads(SMC_STATUS_PORT).size(), 3 * SMC_WAIT_TRIES);
  const uint64_t Elapsed = M.Nanoseconds - Start;
  // This is simulated time: three waits of at least 100 ms each, with less than 10 ms of overhead
  // allowed per wait, so between 300 and 330 ms.
  EXPECT_GE(Elapsed, 3 * 100'000'000ull);
  EXPECT_LT(Elapsed, 3 * 110'000'000ull);
}

// q35 has no SMC and the board says so: every operation, down to a single wait,
// fails at once, neither touching the SMC's ports nor waiting on the PM timer.
TEST(SmcOnABoardWithout, EveryOperationFailsAtOnceWithoutTouchingThePorts) {
  sim::Machine M;
  M.EnableAcpi();
  uint8_t Buffer[2] = {0xA5, 0xA5};
  uint8_t Size = 0x5A, Attributes = 0x5A;
  uint32_t Type = 0x5A5A5A5A;
  const struct {
    const char *Name;
    BOOLEAN Done;
  } Operations[] = {
      {"read", SmcReadKey(SMC_KEY_STORED_TERMINAL, 2, Buffer)},
      {"write", SmcWriteKey(SMC_KEY_NACK, 1, Buffer)},
      {"key information", SmcGetKeyInfo(SMC_KEY_NACK, &Size, &Type, &Attributes)},
      {"scrambled read", SmcReadKeyScrambled(SMC_SCRAMBLED_SERIAL_ROUTE_KEY, 1, Buffer)},
      {"scrambled write", SmcWriteKeyScrambled(SMC_SCRAMBLED_SERIAL_MUX_KEY, 1, Buffer)},
      {"wait", SmcWaitStatus(SMC_STATUS_BUSY, 0)},
      {"command", SmcSendCommand(SMC_COMMAND_READ_KEY)},
      {"data byte", SmcWriteDataByte(0)},
      {"key", SmcSendKey(SMC_KEY_NACK)},
  };
  for (const auto &Operation : Operations) {
    EXPECT_FALSE(Operation.Done) << Operation.Name;
  }
  size_t SmcAccesses = 0;
  for (const sim::PortAccess &Access : M.PortLog) {
    SmcAccesses += Access.Port == SMC_DATA_PORT || Access.Port == SMC_STATUS_PORT;
  }
  EXPECT_EQ(SmcAccesses, 0u);
  EXPECT_EQ(M.PmTimerReads, 0u);
  EXPECT_EQ(M.Nanoseconds, 0u);
  EXPECT_EQ(Buffer[0], 0xA5);
  EXPECT_EQ(Size, 0x5A);
  EXPECT_EQ(Type, 0x5A5A5A5Au);
}

TEST_F(SmcTest, WriteWaitsForBusyAgainAfterTheCommand) {
  // A controller that drops the busy bit after the first confirmation: the
  // second wait of the write runs out before any key byte is sent.
  int BusyLeft = 0;
  // The status port reads 0 until the command is written, which sets BusyLeft to 1. The next read
  // then reports busy and counts it down to 0, and later reads give 0 again. The handlers hold
  // BusyLeft by reference while M outlives the test body, so nothing may touch this port after the
  // body ends.
  M.AddPortDevice(SMC_STATUS_PORT, SMC_STATUS_PORT,
                  {[&](uint16_t, uint8_t) -> uint32_t {
                     if (BusyLeft == 0) {
                       return 0;
                     }
                     BusyLeft--;
                     return SMC_STATUS_BUSY;
                   },
                   [&](uint16_t, uint8_t, uint32_t) { BusyLeft = 1; }});
  const uint8_t Data = 1;
  EXPECT_FALSE(SmcWriteKey(SmcKeyFromText("TEST"), 1, &Data));
  EXPECT_TRUE(M.PortWrites(SMC_DATA_PORT).empty());
}

TEST(SmcScrambledKeys, BuildSettingsUnscrambleToTheDocumentedNames) {
  EXPECT_EQ(KeyText(SmcUnscrambleKey(SMC_SCRAMBLED_EARLY_INIT_KEY)), "EINT");
  EXPECT_EQ(KeyText(SmcUnscrambleKey(SMC_SCRAMBLED_SERIAL_ROUTE_KEY)), "SRTE");
  EXPECT_EQ(KeyText(SmcUnscrambleKey(SMC_SCRAMBLED_SERIAL_MUX_KEY)), "SMUX");
}

TEST(SmcScrambledKeys, ScrambledVariantsUseTheUnscrambledName) {
  sim::Machine M;
  M.SmcInstallPlatformKeys();
  // Only the data is replaced here; the entry's type and attributes stay as they were.
  M.SmcKeys[SmcUnscrambleKey(SMC_SCRAMBLED_SERIAL_ROUTE_KEY)].Data = {7};
  uint8_t Byte = 0;
  ASSERT_TRUE(SmcReadKeyScrambled(SMC_SCRAMBLED_SERIAL_ROUTE_KEY, 1, &Byte));
  EXPECT_EQ(Byte, 7);
  const uint8_t Two = 2;
  ASSERT_TRUE(SmcWriteKeyScrambled(SMC_SCRAMBLED_SERIAL_MUX_KEY, 1, &Two));
  // Looking under the plain name proves that the write unscrambled its key; a write under the
  // scrambled value would leave this entry without the 2.
  EXPECT_EQ(M.SmcKeys[SmcKeyFromText("SMUX")].Data, std::vector<uint8_t>{2});
}

}  // namespace
