// Connect, detach, where replies go, continue, reset, and what the target says
// about itself.
#include <gtest/gtest.h>

#include "platform/chipset/ChipsetPower.h"
#include "tests/unit/remote/RemoteBed.h"
#include "tests/unit/remote/Requests.h"

namespace remote_test {
namespace {

// The tests put framed requests through a simulated target and check the reply packets, the
// agent's kept state and how the run ended. Ask serves the plain case of one request and one
// reply, while Serve also shows missing replies, a resumed target or a reset. Each test builds its
// own RemoteBed, so attachment and ports never carry over between tests. Replies are checked for
// their destination port at header byte 36, which is 14 Ethernet bytes, 20 IPv4 bytes and the
// 2-byte UDP source port.
const uint8_t *DestinationPort(const Packet &P) {
  return reinterpret_cast<const uint8_t *>(&P.Header) + 36;
}

TEST(RemoteSession, ConnectKeepsTheHostAndItsPortsAsSent) {
  RemoteBed Bed;
  const uint8_t Reply[2] = {0x12, 0xFA};  // a special byte in a port, too
  const uint8_t Notify[2] = {0x9C, 0x01};
  Request R = ConnectRequest(Reply, Notify, "host \xFB\x0A name", 0x5E);
  R.IpSource = 0x0A0B0C0D;
  Packet P = Bed.Ask(R);

  // 8 bytes of packet header and one u32 of status.
  EXPECT_EQ(P.Header.PacketLength, 12);
  EXPECT_EQ(P.Word(0), REMOTE_STATUS_DONE);
  EXPECT_EQ(DestinationPort(P)[0], 0x12);
  EXPECT_EQ(DestinationPort(P)[1], 0xFA);
  EXPECT_EQ(P.Header.IpDestination, 0x0A0B0C0Du);
  const REMOTE_STATE &S = Bed.State();
  EXPECT_EQ(S.HostAttached, 1);
  EXPECT_EQ(S.HostAddress, 0x0A0B0C0Du);
  EXPECT_EQ(S.NotifySequence, 0x5E);
  // The first byte on the line is the high one: 12 FA is kept as 0x12FA, where a little-endian
  // load would give 0xFA12.
  EXPECT_EQ(S.ReplyPort, 0x12FA) << "kept byte-swapped";
  EXPECT_EQ(S.NotifyPort, 0x9C01);
}

// The name is read up to its NUL before the end byte; a connect that never ends
// attaches nothing.
TEST(RemoteSession, ConnectCutShortAttachesNothing) {
  RemoteBed Bed;
  std::string Line = Framed(ConnectRequest(HOST_REPLY_PORT, HOST_NOTIFY_PORT, "abc"));
  // The frame closes with the name's NUL and then the end byte, so dropping one character loses
  // the end and dropping two loses the NUL as well.
  std::string WithoutEnd = Line.substr(0, Line.size() - 1);
  std::string WithoutNul = Line.substr(0, Line.size() - 2);
  for (const std::string &Cut : {WithoutEnd + "x", WithoutNul, WithoutNul + "\xFB"}) {
    SCOPED_TRACE(Visible(Cut.substr(Cut.size() - 4)));
    Session S = Bed.Serve(Cut);
    EXPECT_TRUE(S.Out.Packets.empty());
    EXPECT_EQ(Bed.State().HostAttached, 0);
  }
}

TEST(RemoteSession, DetachEndsTheStayOnlyWithFeatureFlag0x400) {
  for (uint32_t Flags : {0u, DEBUG_FEATURE_BREAK_AFTER_MOVE}) {
    SCOPED_TRACE(Flags);
    RemoteBed Bed;
    // The silicon debug flag is set in both rounds, so a difference in the outcome comes from the
    // other flag alone.
    Bed.Context().DebugFeatureFlags = Flags | DEBUG_FEATURE_SILICON_DEBUG;
    Bed.Attach();
    Session S = Bed.Serve(Command(REMOTE_DETACH));
    ASSERT_EQ(S.Out.Packets.size(), 1u);
    EXPECT_EQ(S.Out.Packets[0].Header.PacketLength, 8);
    EXPECT_EQ(Bed.State().HostAttached, 0);
    EXPECT_EQ(S.Resumed, Flags != 0);
  }
}

TEST(RemoteSession, SetReplyPortAnswersOnTheNewPort) {
  RemoteBed Bed;
  Bed.Attach();
  Packet P = Bed.Ask(Command(REMOTE_SET_REPLY_PORT, Data().U8(0x0A).U8(0x42)));
  EXPECT_EQ(P.Header.PacketLength, 8);
  EXPECT_EQ(DestinationPort(P)[0], 0x0A);
  EXPECT_EQ(DestinationPort(P)[1], 0x42);
  // A second request shows that the new port is kept for later replies and not used just once.
  EXPECT_EQ(DestinationPort(Bed.Ask(Command(REMOTE_GET_VERSION)))[1], 0x42);
}

TEST(RemoteSession, ContinueResumesAfterTheReply) {
  RemoteBed Bed;
  // Both frames are on the line from the start, so the continue must leave the one behind it
  // unread for the next stop.
  Session S = Bed.Serve(Framed(Command(REMOTE_CONTINUE, Data().U32(0xFFFFFFFF))) +
                        Framed(Command(REMOTE_GET_VERSION)));
  EXPECT_TRUE(S.Resumed);
  ASSERT_EQ(S.Out.Packets.size(), 2u) << "the next stop serves the next request";
  EXPECT_EQ(S.Out.Packets[0].Header.CommandCode, REMOTE_CONTINUE | REMOTE_REPLY_BIT);
  EXPECT_EQ(S.Out.Packets[0].Header.PacketLength, 8);
}

TEST(RemoteSession, ResetRepliesThenWrites2And6ToPortCf9) {
  RemoteBed Bed;
  Session S = Bed.Serve(Command(REMOTE_RESET));
  ASSERT_EQ(S.Out.Packets.size(), 1u);
  EXPECT_EQ(S.Out.Packets[0].Header.PacketLength, 8);
  EXPECT_EQ(S.Run.End, sim::RunEnd::Reset);
  // An entry is port, width in bytes, write, value. Comparing the whole list checks the order and
  // that no further write reached the port.
  std::vector<sim::PortAccess> Expected = {{RESET_CONTROL_PORT, 1, true, 2},
                                           {RESET_CONTROL_PORT, 1, true, 6}};
  EXPECT_EQ(Bed.M.PortWrites(RESET_CONTROL_PORT), Expected);
}

TEST(RemoteSession, TargetInfoFollowsTheSavedLayout) {
  struct Case {
    uint32_t Architecture;
    bool Answered;
    uint32_t Target;
  };
  // The two known layouts differ in bit 24 of the second word. For architecture 2 the agent must
  // stay silent, not send an error packet.
  for (const Case &C : std::vector<Case>{{EXCEPTION_ARCHITECTURE_IA32, true, 7},
                                         {EXCEPTION_ARCHITECTURE_X64, true, 0x01000007},
                                         {2, false, 0}}) {
    SCOPED_TRACE(C.Architecture);
    RemoteBed Bed;
    Bed.Record().Architecture = C.Architecture;
    Session S = Bed.Serve(Command(REMOTE_GET_TARGET_INFO));
    ASSERT_EQ(S.Out.Packets.size(), C.Answered ? 1u : 0u);
    if (C.Answered) {
      const Packet &P = S.Out.Packets[0];
      // 8 header bytes and three u32 words.
      EXPECT_EQ(P.Header.PacketLength, 20);
      EXPECT_EQ(P.Word(0), 1u);
      EXPECT_EQ(P.Word(1), C.Target);
      EXPECT_EQ(P.Word(2), 3u);
    }
  }
}

TEST(RemoteSession, VersionAndName) {
  RemoteBed Bed;
  Packet Version = Bed.Ask(Command(REMOTE_GET_VERSION));
  EXPECT_EQ(Version.Header.PacketLength, 24);
  EXPECT_EQ(Version.Data, Bytes(Data().U32(12).U32(1).U32(0).U32(0)));
  Packet Name = Bed.Ask(Command(REMOTE_GET_NAME));
  // 8 header bytes and the three letters, with no NUL sent.
  EXPECT_EQ(Name.Header.PacketLength, 11);
  EXPECT_EQ(Name.Text(0, 3), "EFI");
}

}  // namespace
}  // namespace remote_test
