// The 16550 driver: the set-up order, the FIFO resets, and polled input.
#include <gtest/gtest.h>

#include <vector>

#include "platform/chipset/Uart16550.h"
#include "sim/SimMachine.h"

namespace {

using sim::PortAccess;

// Drives the 16550 driver on COM1 and judges it by the simulated port log and serial queue. This
// helper keeps the writes to the eight registers from 0x3F8 to 0x3FF in order, so a whole set-up
// sequence can be compared at once.
std::vector<PortAccess> UartWrites(const sim::Machine &M) {
  std::vector<PortAccess> Writes;
  for (const PortAccess &Access : M.PortLog) {
    if (Access.Write && Access.Port >= 0x3F8 && Access.Port <= 0x3FF) {
      Writes.push_back(Access);
    }
  }
  return Writes;
}

TEST(Uart16550, InitializeProgramsDivisorOneEightNOneFifosAndModemLines) {
  sim::Machine M;
  Uart16550Initialize(UART_COM1_BASE);
  // Order matters: 0x80 in the line control register turns 0x3F8 and 0x3F9 into the divisor latch,
  // and the later 0x03 turns them back while choosing 8N1.
  EXPECT_EQ(UartWrites(M), (std::vector<PortAccess>{{0x3FB, 1, true, 0x80},
                                                    {0x3F9, 1, true, 0x00},
                                                    {0x3F8, 1, true, 0x01},
                                                    {0x3FA, 1, true, 0x01},
                                                    {0x3FB, 1, true, 0x03},
                                                    {0x3FC, 1, true, 0x03}}));
}

TEST(Uart16550, PollReadsOnlyWhenDataIsReady) {
  sim::Machine M;
  Uart16550Initialize(UART_COM1_BASE);
  uint8_t Byte = 0xEE;
  EXPECT_FALSE(Uart16550PollByte(UART_COM1_BASE, &Byte));
  EXPECT_EQ(Byte, 0xEE);
  // Reading 0x3F8 takes a byte out of the receiver, so a poll that finds nothing must not touch
  // it.
  EXPECT_TRUE(M.PortReads(0x3F8).empty());
  M.SerialSend("k");
  EXPECT_TRUE(Uart16550PollByte(UART_COM1_BASE, &Byte));
  EXPECT_EQ(Byte, 'k');
}

TEST(Uart16550, FlushDropsWhatWaitsAndResetTransmitWaitsForTheTransmitter) {
  sim::Machine M;
  Uart16550Initialize(UART_COM1_BASE);
  M.SerialSend(std::string(40, 'x'));  // more than the FIFO's reset can drop
  Uart16550FlushReceive(UART_COM1_BASE);
  EXPECT_EQ(M.SerialPending(), 0u);
  // IIR read back with the FIFOs on (0xC1), OR-ed with the reset bit.
  EXPECT_EQ(M.PortWrites(0x3FA).back().Value, 0xC3u);
  Uart16550ResetTransmit(UART_COM1_BASE);
  // 0xC1 with the transmit reset bit 0x04 gives 0xC5; the receive reset bit 0x02 is not carried
  // over.
  EXPECT_EQ(M.PortWrites(0x3FA).back().Value, 0xC5u);
  // Bit 0x40 of the line status means the transmitter is empty, and the last status read must have
  // seen it set.
  EXPECT_NE(M.PortReads(0x3FD).back().Value & 0x40, 0u);
}

TEST(Uart16550, PresenceIsTheScratchRegisterKeepingTheProbe) {
  sim::Machine M;
  EXPECT_TRUE(Uart16550Present(UART_COM1_BASE));
  EXPECT_EQ(M.PortWrites(0x3FF), (std::vector<PortAccess>{{0x3FF, 1, true, 0x21}}));
  sim::Machine Other;
  // The newer machine now answers the ports, although M still exists. Its scratch register always
  // reads 0xFF, which differs from the probe 0x21.
  Other.AddPortDevice(0x3FF, 0x3FF, {[](uint16_t, uint8_t) { return 0xFFu; }, nullptr});
  EXPECT_FALSE(Uart16550Present(UART_COM1_BASE));
}

}  // namespace
