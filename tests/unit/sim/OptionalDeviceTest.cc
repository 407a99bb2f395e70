// The devices q35 lacks but a test can place: the SMC and the configuration-port
// device, driven here byte by byte as their port protocols go.
#include <gtest/gtest.h>

#include <vector>

#include "platform/PortIo.h"
#include "sim/SimMachine.h"

namespace {

using sim::Machine;

// Drives two optional devices of the simulated machine through their ports: the SMC, with data at
// 0x300 and command and status at 0x304, and a configuration device with an index port and a data
// port right above it. Key packs a four-letter name with its first letter in the top byte, and
// SmcSend puts it on the data port in that order. Both devices are absent from a new Machine, so a
// test switches one on first. Order matters throughout, since even a status read can move the SMC
// on.
constexpr uint32_t Key(const char (&Name)[5]) {
  return (uint32_t)Name[0] << 24 | (uint32_t)Name[1] << 16 | (uint32_t)Name[2] << 8 | Name[3];
}

void SmcSend(uint32_t Value, int Bytes) {
  // Goes from the top byte down, so the letters of a key leave in reading order.
  for (int Index = Bytes - 1; Index >= 0; Index--) {
    PortOut8(0x300, (uint8_t)(Value >> (8 * Index)));
  }
}

uint8_t SmcStatus() { return PortIn8(0x304); }

TEST(SimSmc, AbsentByDefaultAsOnQ35) {
  Machine M;
  EXPECT_EQ(SmcStatus(), 0xFF);
  EXPECT_EQ(PortIn8(0x300), 0xFF);
}

TEST(SimSmc, ReadTransactionDeliversTheKeysBytesThenEnds) {
  Machine M;
  M.SmcPresent = true;
  M.SmcKeys[Key("STDK")].Data = {0x00, 0x05};
  EXPECT_EQ(SmcStatus(), 0x00);
  PortOut8(0x304, 0x10);
  EXPECT_EQ(SmcStatus(), 0x04) << "transaction in progress";
  SmcSend(Key("STDK"), 4);
  SmcSend(2, 1);
  EXPECT_EQ(SmcStatus(), 0x05);
  EXPECT_EQ(PortIn8(0x300), 0x00);
  EXPECT_EQ(PortIn8(0x300), 0x05);
  // The first status read after the last data byte still reports busy and the next one reports
  // idle, so a poller has to read again.
  EXPECT_EQ(SmcStatus(), 0x04) << "busy once more after the last byte read";
  EXPECT_EQ(SmcStatus(), 0x00);
  EXPECT_EQ(M.SmcCommands, std::vector<uint8_t>{0x10});
}

TEST(SimSmc, WriteStoresTheDataAndKeyInformationDescribesIt) {
  Machine M;
  M.SmcPresent = true;
  M.SmcKeys[Key("NACK")] = {{0x00}, Key("ui8 "), 0xD4};
  PortOut8(0x304, 0x11);
  SmcSend(Key("NACK"), 4);
  SmcSend(1, 1);
  EXPECT_EQ(SmcStatus(), 0x04);
  SmcSend(0x0A, 1);
  EXPECT_EQ(SmcStatus(), 0x00);
  EXPECT_EQ(M.SmcKeys[Key("NACK")].Data, std::vector<uint8_t>{0x0A});

  PortOut8(0x304, 0x13);
  SmcSend(Key("NACK"), 4);
  std::vector<uint8_t> Info;
  while (SmcStatus() & 0x01) {
    Info.push_back(PortIn8(0x300));
  }
  // The reply is the data length, the four type letters and the attribute byte, as set up above.
  EXPECT_EQ(Info, (std::vector<uint8_t>{1, 'u', 'i', '8', ' ', 0xD4}));
}

TEST(SimSmc, UnknownKeyEndsTheTransactionWithoutData) {
  Machine M;
  M.SmcPresent = true;
  PortOut8(0x304, 0x10);
  SmcSend(Key("XXXX"), 4);
  SmcSend(4, 1);
  EXPECT_EQ(SmcStatus(), 0x00);
  PortOut8(0x304, 0x42);  // not a command: nothing starts
  EXPECT_EQ(SmcStatus(), 0x00);
  M.SmcStatusOverride = 0x04;
  EXPECT_EQ(SmcStatus(), 0x04) << "a stuck controller";
}

TEST(SimConfigPort, AnswersInConfigurationModeAndMovesItsIndexPort) {
  Machine M;
  EXPECT_EQ(PortIn8(0x2F), 0xFF) << "absent by default";
  M.ConfigPortIndex = 0x164E;
  M.ConfigPortRegisters[0x00] = 0x52;
  PortOut8(0x164E, 0x55);
  PortOut8(0x164E, 0x00);
  EXPECT_EQ(PortIn8(0x164F), 0x52);
  PortOut8(0x164E, 0x12);
  PortOut8(0x164F, 0x2E);
  // Registers 0x12 and 0x13 hold the low and high byte of the new index port. The old port must
  // keep answering in between, or the high byte could not be sent.
  EXPECT_EQ(M.ConfigPortIndex, 0x164E) << "moves only once both bytes are written";
  PortOut8(0x164E, 0x13);
  PortOut8(0x164F, 0x00);
  EXPECT_EQ(M.ConfigPortIndex, 0x2E);
  PortOut8(0x2E, 0xAA);
  EXPECT_FALSE(M.ConfigPortInConfigMode);
  EXPECT_EQ(PortIn8(0x2F), 0xFF) << "outside configuration mode";
  EXPECT_EQ(PortIn8(0x164F), 0xFF) << "nothing at the old port";

  PortOut8(0x2E, 0x55);
  PortOut8(0x2E, 0x24);
  PortOut8(0x2F, 0xFE);
  PortOut8(0x2E, 0xAA);
  EXPECT_EQ(M.ConfigPortRegisters[0x24], 0xFE);
}

}  // namespace
