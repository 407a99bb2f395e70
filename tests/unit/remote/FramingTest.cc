// Framing on the line, the reply header, and the dispatcher's choice of what to
// answer: stuffing both ways, timeouts, end bytes, a packet cut short by the next
// one, and the command table's minimum lengths.
#include <gtest/gtest.h>

#include <cstring>

#include "remote/PacketFraming.h"
#include "tests/unit/remote/RemoteBed.h"
#include "tests/unit/remote/Requests.h"

namespace remote_test {
namespace {

constexpr uint32_t RAM_BASE = 0x00200000;
constexpr uint64_t SECOND = 1'000'000'000;

Request ReadMemoryRequest(uint32_t Address, uint32_t Count, uint8_t Sequence = 0x21) {
  Request R;
  R.Command = REMOTE_READ_MEMORY;
  R.Sequence = Sequence;
  R.Data = Data().U64(Address).U32(Count);
  return R;
}

Request WriteMemoryRequest(uint32_t Address, const Bytes &Values) {
  Request R;
  R.Command = REMOTE_WRITE_MEMORY;
  R.Data = Data().U64(Address).U32((uint32_t)Values.size()).Raw(Values);
  return R;
}

Request VersionRequest(uint8_t Sequence) {
  Request R;
  R.Command = REMOTE_GET_VERSION;
  R.Sequence = Sequence;
  return R;
}

// The framed request without its end byte.
std::string Open(const Request &R) {
  std::string Line = Framed(R);
  Line.pop_back();
  return Line;
}

TEST(RemoteFraming, SpecialBytesTravelStuffedBothWays) {
  RemoteBed Bed;
  uint8_t *Ram = Bed.Ram(RAM_BASE, 16);
  const Bytes Special = {0xFA, 0xFB, 0x0A, 0xFE, 0x05, 0x04, 0xF5, 0x01};

  ASSERT_NE(Framed(WriteMemoryRequest(RAM_BASE, Special)).find("\xFE\xF5"), std::string::npos)
      << "0x0A goes as 0xFE 0xF5";
  EXPECT_EQ(Bed.Ask(WriteMemoryRequest(RAM_BASE, Special)).Word(0), REMOTE_STATUS_DONE);
  EXPECT_EQ(Bytes(Ram, Ram + Special.size()), Special);

  Bed.M.SerialTake();
  Session S = Bed.Serve(ReadMemoryRequest(RAM_BASE, (uint32_t)Special.size()));
  ASSERT_EQ(S.Out.Packets.size(), 1u);
  EXPECT_EQ(Bytes(S.Out.Packets[0].Data.begin() + 4, S.Out.Packets[0].Data.end()), Special);
  // On the wire: the start byte, the stuffed body with no special byte of its own,
  // the end byte.
  std::string Raw = Bed.M.SerialOutput();
  std::string Frame = Raw.substr(Raw.rfind('\xFA'));
  EXPECT_NE(Frame.find("\xFE\x05\xFE\x04\xFE\xF5\xFE\x01"), std::string::npos) << Visible(Frame);
  EXPECT_EQ(Frame.find_first_of(std::string("\xFA\x0A", 2), 1), std::string::npos);
  EXPECT_EQ(Frame.find('\xFB'), Frame.size() - 1);
}

TEST(RemoteFraming, ReplyHeaderKeepsWhatTheHostSentAndAddressesTheHost) {
  RemoteBed Bed;
  Bed.Attach();
  Request R = VersionRequest(0x77);
  R.Fill = 0x3C;
  Bytes Body = RequestBody(R);
  Packet P = Bed.Ask(R);
  const uint8_t *Sent = Body.data();
  const uint8_t *Got = reinterpret_cast<const uint8_t *>(&P.Header);

  EXPECT_EQ(0, std::memcmp(Got, Sent, 12)) << "Ethernet addresses as received";
  EXPECT_EQ(Got[12], 0x08);
  EXPECT_EQ(Got[13], 0x00);
  EXPECT_EQ(Got[14], 0x45);
  EXPECT_EQ(0, std::memcmp(Got + 15, Sent + 15, 8)) << "total length and the rest as received";
  EXPECT_EQ(Got[23], 17);
  EXPECT_EQ(0, std::memcmp(Got + 24, Sent + 24, 2)) << "checksum as received";
  EXPECT_EQ(P.Header.IpSource, 0u);
  EXPECT_EQ(P.Header.IpDestination, HOST_ADDRESS);
  EXPECT_EQ(Got[34], 0xA0);
  EXPECT_EQ(Got[35], 0xB3);
  EXPECT_EQ(Got[36], HOST_REPLY_PORT[0]);
  EXPECT_EQ(Got[37], HOST_REPLY_PORT[1]);
  EXPECT_EQ(Got[38] << 8 | Got[39], 8 + 24) << "UDP length, big-endian";
  EXPECT_EQ(Got[40], 0);
  EXPECT_EQ(Got[41], 0);
  EXPECT_EQ(P.Header.CommandCode, REMOTE_GET_VERSION | REMOTE_REPLY_BIT);
  EXPECT_EQ(P.Header.SequenceNumber, 0x77);
  EXPECT_EQ(P.Header.PacketLength, 24);
  EXPECT_EQ(P.Header.HeaderExtra, R.HeaderExtra);
  EXPECT_EQ(Bed.State().ReplyOpen, 0);
}

// Every command number: one byte short of the entry's minimum is ignored, and the
// rest of the packet is dropped with it; at the minimum the handlers answer (the
// minimum counts the fixed fields, not what a request adds after them), and
// numbers without a handler never do.
TEST(RemoteFraming, MinimumLengthOfEveryCommand) {
  struct Case {
    uint8_t Command;
    int Minimum;  // -1: no handler
    Bytes Data;
  };
  const Bytes Text90(REMOTE_TEXT_REQUEST_BYTES, 0);
  const std::vector<Case> Cases = {
      {0, 12, Data().U16(0x1234).U16(0x5678).U8(0)},
      {1, 8, {}},
      {2, 8, {}},
      {3, 8, {}},
      {4, -1, {}},
      {5, -1, Data().U32(1)},
      {6, -1, {}},
      {7, 16, Data().U32(0).U32(1)},
      {8, 16, Data().U32(0).U32(2).Raw(Bytes(REMOTE_FLOAT_GROUP_BYTES, 0))},
      {9, -1, {}},
      {10, -1, {}},
      {11, -1, {}},
      {12, 12, Data().U32(0)},
      {13, -1, Data().U32(1).U32(0).U32(6).U32(2).U32(0)},
      {14, -1, {}},
      {15, -1, {}},
      {16, -1, {}},
      {17, -1, {}},
      {18, 10, Data().U16(0x4242)},
      {19, 8, {}},
      {20, 20, Data().U64(RAM_BASE).U32(1)},
      {21, 20, Data().U64(RAM_BASE).U32(1).U8(0x99)},
      {22, 16, Data().U64(0x1000)},
      {23, 16, Data().U64(0x1000)},
      {24, 8, {}},
      {25, 22, Data().U64(RAM_BASE).U32(1).U16(0)},
      {26, 22, Data().U64(RAM_BASE).U32(1).U16(0).U8(0x99)},
      {27, 14, Data().U16(0).U16(0x80).U16(1)},
      {28, 14, Data().U16(0).U16(0x80).U16(1).U8(0x55)},
      {29, 14, Data().U32(0x10).U16(0)},
      {30, 14, Data().U32(0x2FF).U16(0).U64(0)},
      {31, 98, Text90},
  };
  ASSERT_EQ(Cases.size(), REMOTE_COMMAND_COUNT);
  for (const Case &C : Cases) {
    SCOPED_TRACE("command " + std::to_string(C.Command));
    RemoteBed Bed;
    Bed.Ram(RAM_BASE, 16);
    Request R;
    R.Command = C.Command;
    R.Data = C.Data;
    if (C.Minimum < 0) {
      for (int Length : {0, 8, 8 + (int)C.Data.size(), 0xFFFF}) {
        R.PacketLength = Length;
        Session S = Bed.Serve(R);
        EXPECT_TRUE(S.Out.Packets.empty());
        EXPECT_TRUE(S.Keys.empty()) << Visible(S.Keys);
      }
      continue;
    }
    R.PacketLength = C.Minimum - 1;
    Session Short = Bed.Serve(R);
    EXPECT_TRUE(Short.Out.Packets.empty());
    EXPECT_TRUE(Short.Keys.empty()) << Visible(Short.Keys);
    R.PacketLength = C.Minimum;
    Session Whole = Bed.Serve(R);
    ASSERT_EQ(Whole.Out.Packets.size(), 1u);
    EXPECT_EQ(Whole.Out.Packets[0].Header.CommandCode, C.Command | REMOTE_REPLY_BIT);
    EXPECT_TRUE(Whole.Keys.empty()) << Visible(Whole.Keys);
  }
}

TEST(RemoteFraming, CodesWithTheReplyBitOrAbove31AreIgnored) {
  RemoteBed Bed;
  for (uint8_t Code : {(uint8_t)(REMOTE_GET_VERSION | REMOTE_REPLY_BIT), (uint8_t)32, (uint8_t)0x7F,
                       (uint8_t)0xFF}) {
    Request R = VersionRequest(1);
    R.Command = Code;
    Session S = Bed.Serve(R);
    EXPECT_TRUE(S.Out.Packets.empty()) << (int)Code;
    EXPECT_TRUE(S.Keys.empty()) << Visible(S.Keys);
  }
  EXPECT_EQ(Bed.Ask(VersionRequest(2)).Header.SequenceNumber, 2);
}

TEST(RemoteFraming, ByteTheHandlerExpectsAtTheEnd) {
  struct Case {
    std::string End;
    bool Answered;
  };
  for (const Case &C : std::vector<Case>{{"\xFB", true},
                                         {"\xFE\x04", true},  // 0xFB once unstuffed
                                         {std::string(1, '\0'), false},
                                         {"\xFC", false},
                                         {"\xFE\x05", false}}) {
    SCOPED_TRACE(Visible(C.End));
    RemoteBed Bed;
    Session S = Bed.Serve(Open(VersionRequest(5)) + C.End + Framed(VersionRequest(6)));
    ASSERT_EQ(S.Out.Packets.size(), C.Answered ? 2u : 1u);
    EXPECT_EQ(S.Out.Packets.back().Header.SequenceNumber, 6) << "the next request is served";
    if (C.Answered) {
      EXPECT_EQ(S.Out.Packets.front().Header.SequenceNumber, 5);
    }
  }
  // After a stuffed end byte the packet still runs to its raw one: what lies
  // between is not typed.
  RemoteBed Bed;
  Session S = Bed.Serve(Open(VersionRequest(7)) + "\xFE\x04go\r\xFBx");
  ASSERT_EQ(S.Out.Packets.size(), 1u);
  EXPECT_EQ(S.Keys, "x");
}

// A second of silence where a packet byte is due drops the packet; what comes
// later is the console's again.
TEST(RemoteFraming, SilenceDropsThePacketAndTheConsoleReadsOn) {
  RemoteBed Bed;
  std::string Whole = Framed(ReadMemoryRequest(0xFFFFFF80, 4));
  for (size_t Cut : {(size_t)1, (size_t)20, (size_t)51, Whole.size() - 1}) {
    SCOPED_TRACE(Cut);
    Bed.M.SerialTake();
    Bed.M.SerialSendAt(Bed.M.Nanoseconds + 2 * SECOND, "go\r");
    Session S = Bed.Serve(Whole.substr(0, Cut));
    EXPECT_TRUE(S.Out.Packets.empty());
    EXPECT_EQ(S.Keys, "go\r");
  }
  // A pause well inside the limit does not.
  Bed.M.SerialSendAt(Bed.M.Nanoseconds + SECOND / 2, Whole.substr(30));
  Session S = Bed.Serve(Whole.substr(0, 30));
  EXPECT_EQ(S.Out.Packets.size(), 1u);
}

TEST(RemoteFraming, EscapeAsTheLastByteDropsThePacket) {
  RemoteBed Bed;
  Session S = Bed.Serve(Open(VersionRequest(1)) + "\xFE");
  EXPECT_TRUE(S.Out.Packets.empty());
  EXPECT_EQ(Bed.Ask(VersionRequest(2)).Header.SequenceNumber, 2);
}

// A start byte inside a packet means the host gave it up: the new packet is
// served, wherever the old one was cut.
TEST(RemoteFraming, StartByteInsideAPacketStartsTheNextOne) {
  std::string Interrupted = Framed(WriteMemoryRequest(RAM_BASE, Bytes(40, 0x11)));
  std::string Next = Framed(ReadMemoryRequest(RAM_BASE, 2, 0x66));
  for (size_t Cut : {(size_t)2, (size_t)40, (size_t)52, (size_t)70}) {
    for (std::string Tail : {std::string(), std::string("\xFE")}) {
      SCOPED_TRACE(std::to_string(Cut) + (Tail.empty() ? "" : " and an escape"));
      RemoteBed Bed;
      Bed.Ram(RAM_BASE, 64);
      Session S = Bed.Serve(Interrupted.substr(0, Cut) + Tail + Next);
      ASSERT_EQ(S.Out.Packets.size(), 1u);
      EXPECT_EQ(S.Out.Packets[0].Header.CommandCode, REMOTE_READ_MEMORY | REMOTE_REPLY_BIT);
      EXPECT_EQ(S.Out.Packets[0].Header.SequenceNumber, 0x66);
      EXPECT_TRUE(S.Keys.empty()) << Visible(S.Keys);
    }
  }
}

TEST(RemoteFraming, UnassignedCommandGetsNoReplyAndTheNextIsServed) {
  RemoteBed Bed;
  Request Five;
  Five.Command = 5;
  Five.Data = Data().U32(0xAABBCCDD);
  Session S = Bed.Serve(Framed(Five) + Framed(VersionRequest(9)));
  ASSERT_EQ(S.Out.Packets.size(), 1u);
  EXPECT_EQ(S.Out.Packets[0].Header.SequenceNumber, 9);
  EXPECT_TRUE(S.Keys.empty()) << Visible(S.Keys);
}

// Every way the agent stops reading a packet before its end: no byte of the
// packet, up to its end byte, reaches the console, where a CR would run what came
// before it ("go" resumes the machine, "reset" resets it). The key after the
// packet does.
TEST(RemoteFraming, NoByteOfAPacketLeftUnreadReachesTheConsole) {
  const Bytes Go = Data().Text("go\r");
  Request Short = Command(REMOTE_GET_VERSION, Go);
  Short.PacketLength = 7;
  Request LongText = TextRequest("rominfo!");
  LongText.Data.insert(LongText.Data.end(), Go.begin(), Go.end());
  struct Case {
    const char *Path;
    Request R;
    bool Unlocked = true;
  };
  const std::vector<Case> Cases = {
      {"command without a handler", Command(4, Go)},
      {"command above 31", Command(40, Go)},
      {"a reply's code", Command(REMOTE_GET_VERSION | REMOTE_REPLY_BIT, Go)},
      {"PacketLength below the minimum", Short},
      {"write to a read-only group", WriteRegisters(REMOTE_GROUP_IA32_EXCEPTION, Go)},
      {"write to an unknown group", WriteRegisters(0x99, Go)},
      {"data where the end byte is due",
       Command(REMOTE_READ_REGISTERS, Data().U32(0).U32(1).Raw(Go))},
      {"text request longer than its block", LongText},
      {"connect whose name does not end", Command(REMOTE_CONNECT, Data().U32(0).Raw(Go))},
      {"refused write with more data than its count",
       Command(REMOTE_WRITE_MEMORY, Data().U64(RAM_BASE).U32(1).U8(0x99).Raw(Go)), false},
  };
  for (const Case &C : Cases) {
    SCOPED_TRACE(C.Path);
    RemoteBed Bed(C.Unlocked);
    Session S = Bed.Serve(Framed(C.R) + "x");
    EXPECT_TRUE(S.Out.Packets.empty());
    EXPECT_EQ(S.Keys, "x");
  }

  // The packet dropped this way still gives way to a start byte, and to a second
  // of silence, after which the line is the console's again.
  RemoteBed Bed;
  std::string Ignored = Open(Command(4, Go));
  Session Next = Bed.Serve(Ignored + Framed(VersionRequest(3)));
  ASSERT_EQ(Next.Out.Packets.size(), 1u);
  EXPECT_EQ(Next.Out.Packets[0].Header.SequenceNumber, 3);
  EXPECT_TRUE(Next.Keys.empty()) << Visible(Next.Keys);
  Bed.M.SerialSendAt(Bed.M.Nanoseconds + 2 * SECOND, "go\r");
  EXPECT_EQ(Bed.Serve(Ignored).Keys, "go\r");
}

// A raw end byte can only end a packet: one that comes early, in the header or in
// the data, ends the packet there (nothing is answered or stored, and what
// follows is read as it comes), where it was once taken for a byte of the packet.
TEST(RemoteFraming, EndByteEndsThePacketWhereverItStands) {
  RemoteBed Bed;
  uint8_t *Ram = Bed.Ram(RAM_BASE, 16);
  auto CutAt = [](const Request &R, size_t Bytes) {
    const remote_test::Bytes Body = RequestBody(R);
    return "\xFA" + Stuffed(remote_test::Bytes(Body.begin(), Body.begin() + Bytes)) + "\xFB";
  };
  const size_t Header = sizeof(REMOTE_PACKET_HEADER);
  // The header cut after 30 bytes; the write after two of its five data bytes.
  for (const std::string &Cut :
       {CutAt(VersionRequest(1), 30),
        CutAt(WriteMemoryRequest(RAM_BASE, {1, 2, 3, 4, 5}), Header + 14)}) {
    Session S = Bed.Serve(Cut + "ab");
    EXPECT_TRUE(S.Out.Packets.empty());
    EXPECT_EQ(S.Keys, "ab");
  }
  EXPECT_EQ(Bytes(Ram, Ram + 4), Bytes({1, 2, 0, 0}));
}

// ReplyOpen says a reply is on its way: 1 from its header on while its data goes
// out (a fault then leaves it for the console to end), 0 once the end byte is sent.
TEST(RemoteFraming, ReplyOpenWhileTheDataGoesOut) {
  RemoteBed Bed;
  std::vector<uint8_t> OpenDuringReads;
  Bed.M.AddMmioRegion({RAM_BASE, 16,
                       [&](uint32_t, uint8_t) -> uint32_t {
                         OpenDuringReads.push_back(RemoteReplyOpen(&Bed.State()));
                         return 0;
                       },
                       nullptr});
  Bed.Ask(ReadMemoryRequest(RAM_BASE, 3));
  EXPECT_EQ(OpenDuringReads, std::vector<uint8_t>({1, 1, 1}));
  EXPECT_EQ(RemoteReplyOpen(&Bed.State()), 0);
}

}  // namespace
}  // namespace remote_test
