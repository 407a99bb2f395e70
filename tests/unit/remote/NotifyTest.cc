// The exception notification, through the agent's own dispatcher: reason words by
// vector, the header that addresses the host, three attempts and what counts as
// the host's acknowledgement.
#include <gtest/gtest.h>

#include "platform/PortIo.h"
#include "platform/PostCodePort.h"
#include "tests/unit/remote/ConsoleStandIn.h"
#include "tests/unit/remote/RemoteBed.h"
#include "tests/unit/remote/Requests.h"

namespace remote_test {
namespace {

constexpr uint32_t STOP_EIP = 0x00F01234;
constexpr uint8_t NOTIFY_SEQUENCE = 0x40;

std::string Ack(uint8_t Sequence) {
  return Framed(Command(REMOTE_NOTIFY_EXCEPTION | REMOTE_REPLY_BIT, {}, Sequence));
}

// An attached host; the stop raises Vector at STOP_EIP with the host's bytes
// already on the line.
struct Stop {
  explicit Stop(uint32_t Dr6 = 0) {
    Bed.Attach(NOTIFY_SEQUENCE);
    Bed.Record().SystemContext = nullptr;  // no stop in progress
    Bed.M.Dr[6] = Dr6;
    ConsoleEntries() = 0;
  }
  Line Raise(uint32_t Vector, const std::string &HostBytes) {
    Bed.M.SerialTake();
    Bed.M.SerialSend(HostBytes);
    Run = Bed.M.Run([&] { Bed.M.RaiseException(Vector, 0, STOP_EIP); });
    return SplitLine(Bed.M.SerialTake());
  }
  RemoteBed Bed;
  sim::RunResult Run{};
};

TEST(RemoteNotify, ReasonWordsByVector) {
  struct Case {
    uint32_t Vector;
    uint32_t Dr6;
    std::vector<uint32_t> Reason;
    uint32_t EipAfter;
  };
  const std::vector<Case> Cases = {
      {6, 0, {2, 0, 0}, STOP_EIP},
      {3, 0, {6, 2, 0}, STOP_EIP},
      {1, DR6_BS, {6, 1, 0}, STOP_EIP},
      // A hardware breakpoint: the host takes it like an INT 3, one byte on.
      {1, 0x1, {6, 2, 0}, STOP_EIP + 1},
      {13, 0, {1, 0, 0}, STOP_EIP},
      {0, 0, {1, 0, 0}, STOP_EIP},
      {14, 0, {1, 0, 0}, STOP_EIP},
  };
  for (const Case &C : Cases) {
    SCOPED_TRACE(C.Vector);
    Stop S(C.Dr6);
    Line Out = S.Raise(C.Vector, Ack(NOTIFY_SEQUENCE));
    ASSERT_EQ(Out.Packets.size(), 1u);
    const Packet &P = Out.Packets[0];
    const uint8_t *Header = reinterpret_cast<const uint8_t *>(&P.Header);
    EXPECT_EQ(P.Header.CommandCode, REMOTE_NOTIFY_EXCEPTION);
    EXPECT_EQ(P.Header.SequenceNumber, NOTIFY_SEQUENCE);
    EXPECT_EQ(P.Header.PacketLength, 28);
    EXPECT_EQ(P.Header.HeaderExtra, 0u);
    EXPECT_EQ(P.Header.IpSource, 0u);
    EXPECT_EQ(P.Header.IpDestination, HOST_ADDRESS);
    EXPECT_EQ(Header[34], 0xA0);
    EXPECT_EQ(Header[35], 0xB3);
    EXPECT_EQ(Header[36], HOST_NOTIFY_PORT[0]);
    EXPECT_EQ(Header[37], HOST_NOTIFY_PORT[1]);
    EXPECT_EQ(Header[38] << 8 | Header[39], 36);
    std::vector<uint32_t> Words = {P.Word(0), P.Word(1), P.Word(2), P.Word(3), P.Word(4)};
    std::vector<uint32_t> Expected = {1, 0};
    Expected.insert(Expected.end(), C.Reason.begin(), C.Reason.end());
    EXPECT_EQ(Words, Expected);
    EXPECT_EQ(S.Bed.State().NotifySequence, NOTIFY_SEQUENCE + 1);
    EXPECT_EQ(S.Bed.State().ReplyOpen, 0);
    EXPECT_EQ(S.Bed.M.LastRecord.Eip, C.EipAfter);
    EXPECT_EQ(ConsoleEntries(), 1u) << "the console runs after the notification";
  }
}

// Unanswered, the notification goes out three times in all; the instruction
// pointer of a hardware breakpoint moves on only once.
TEST(RemoteNotify, ThreeAttemptsThenTheConsoleRuns) {
  Stop S(0x2);
  Line Out = S.Raise(1, "");
  ASSERT_EQ(Out.Packets.size(), 3u);
  for (const Packet &P : Out.Packets) {
    EXPECT_EQ(P.Header.SequenceNumber, NOTIFY_SEQUENCE);
    EXPECT_EQ(P.Word(2), 6u);
  }
  EXPECT_EQ(S.Bed.State().NotifySequence, NOTIFY_SEQUENCE);
  EXPECT_EQ(S.Bed.M.LastRecord.Eip, STOP_EIP + 1);
  EXPECT_EQ(ConsoleEntries(), 1u);
}

// A host's step whose instruction is a watched port-80 write: QEMU raises one
// trap with slot 3's bit alone in DR6, no BS, and TF in the pushed EFLAGS. The
// host hears a step, with EIP just after the OUT; taken as a breakpoint, EIP
// would stand one byte into the next instruction.
TEST(RemoteNotify, AStepOntoAWatchedPortWriteIsAStep) {
  constexpr uint32_t CR4_DE = 1u << 3;
  for (const bool Stepping : {true, false}) {
    SCOPED_TRACE(Stepping ? "stepping" : "running");
    Stop S;
    S.Bed.M.Cr4 |= CR4_DE;
    S.Bed.M.Dr[3] = POST_CODE_PORT;
    S.Bed.M.Dr[7] = 3u << Dr7EnableShift(3) | DR7_RW_IO << Dr7ReadWriteShift(3);
    S.Bed.Context().Port80Watch = PORT80_WATCH_PRINT;
    S.Bed.M.SerialTake();
    // Nothing waits on the line while the machine runs: a byte there would be the
    // host asking for a stop at this very write.
    if (Stepping) {
      S.Bed.M.Registers.Eflags |= EFLAGS_TF;
      S.Bed.M.SerialSend(Ack(NOTIFY_SEQUENCE));
    }
    S.Run = S.Bed.M.Run([] { PortOut8(POST_CODE_PORT, 0x5A); });
    const Line Out = SplitLine(S.Bed.M.SerialTake());
    if (!Stepping) {
      EXPECT_TRUE(Out.Packets.empty()) << "the watch only prints";
      EXPECT_EQ(ConsoleEntries(), 0u);
      continue;
    }
    ASSERT_EQ(Out.Packets.size(), 1u);
    const Packet &P = Out.Packets[0];
    EXPECT_EQ((std::vector<uint32_t>{P.Word(2), P.Word(3), P.Word(4)}),
              (std::vector<uint32_t>{6, 1, 0}));
    EXPECT_EQ(S.Bed.M.LastRecord.Eip,
              (uint32_t)(uintptr_t)(S.Bed.M.TrapInstruction + sizeof S.Bed.M.TrapInstruction));
    EXPECT_EQ(ConsoleEntries(), 1u);
  }
}

TEST(RemoteNotify, WhatCountsAsAcknowledgement) {
  struct Case {
    const char *Name;
    std::string Host;
    size_t Attempts;
    uint8_t SequenceAfter;
  };
  Request Version = Command(REMOTE_GET_VERSION, Data().U32(0x01020304), NOTIFY_SEQUENCE);
  std::string AckWithoutEnd = Ack(NOTIFY_SEQUENCE);
  AckWithoutEnd.pop_back();
  const std::vector<Case> Cases = {
      {"the same sequence", Ack(NOTIFY_SEQUENCE), 1, NOTIFY_SEQUENCE + 1},
      {"another sequence", Ack(0x07), 1, NOTIFY_SEQUENCE},
      {"keys before it", "ab\r\n" + Ack(NOTIFY_SEQUENCE), 1, NOTIFY_SEQUENCE + 1},
      {"data after its header", Framed(Command(0x8D, Data().U32(0), NOTIFY_SEQUENCE)), 1,
       NOTIFY_SEQUENCE + 1},
      {"a request first", Framed(Version) + Ack(NOTIFY_SEQUENCE), 2, NOTIFY_SEQUENCE + 1},
      {"no end byte", AckWithoutEnd, 3, NOTIFY_SEQUENCE + 1},
      {"a notification's own code", Framed(Command(REMOTE_NOTIFY_EXCEPTION, {}, NOTIFY_SEQUENCE)),
       3, NOTIFY_SEQUENCE},
  };
  for (const Case &C : Cases) {
    SCOPED_TRACE(C.Name);
    Stop S;
    Line Out = S.Raise(3, C.Host);
    EXPECT_EQ(Out.Packets.size(), C.Attempts);
    EXPECT_EQ(S.Bed.State().NotifySequence, C.SequenceAfter);
  }
}

// A request where the acknowledgement was due is not one, and none of it is left
// for the console once the attempts are used up.
TEST(RemoteNotify, RequestsInPlaceOfTheAcknowledgementAreNotTyped) {
  Stop S;
  const std::string Request = Framed(Command(REMOTE_GET_VERSION, Data().Text("go\r"), 1));
  Line Out = S.Raise(3, Request + Request + Request + "x");
  EXPECT_EQ(Out.Packets.size(), 3u);
  EXPECT_EQ(ConsoleEntries(), 1u);
  EXPECT_EQ(S.Bed.Keys(), "x");
}

TEST(RemoteNotify, SequenceWrapsAndEachStopHasTheNext) {
  Stop S;
  S.Bed.State().NotifySequence = 0xFF;
  EXPECT_EQ(S.Raise(3, Ack(0xFF)).Packets.at(0).Header.SequenceNumber, 0xFF);
  EXPECT_EQ(S.Raise(3, Ack(0x00)).Packets.at(0).Header.SequenceNumber, 0x00);
  EXPECT_EQ(S.Bed.State().NotifySequence, 0x01);
}

TEST(RemoteNotify, NoHostNoNotification) {
  RemoteBed Bed;
  Bed.Record().SystemContext = nullptr;
  ConsoleEntries() = 0;
  Bed.M.Run([&] { Bed.M.DeliverBreakpoint(STOP_EIP); });
  EXPECT_TRUE(SplitLine(Bed.M.SerialTake()).Packets.empty());
  EXPECT_EQ(ConsoleEntries(), 1u);
}

}  // namespace
}  // namespace remote_test
