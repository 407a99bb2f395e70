// GDB's side of the bridge's socket below the packets' meaning: a packet GDB sent
// again because its acknowledgement came late is answered once, GDB's '-' while
// it waits asks for no second copy, and GDB hears a byte at least every half
// second while a reply is being worked on.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>

#include "tools/gdb/GdbConnection.h"
#include "tools/gdb/GdbPacket.h"

namespace peihost {
namespace {

using Clock = std::chrono::steady_clock;

// GDB's end of a socket pair; the bridge's end goes to a GdbConnection.
struct Pair {
  Pair() {
    int Ends[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, Ends) != 0) std::abort();
    GdbEnd = Ends[0];
    Connection = std::make_unique<GdbConnection>(Ends[1]);
  }
  ~Pair() {
    Connection.reset();
    close(GdbEnd);
  }
  void Send(const std::string &Bytes) {
    ASSERT_EQ(send(GdbEnd, Bytes.data(), Bytes.size(), MSG_NOSIGNAL), (ssize_t)Bytes.size());
  }
  // What the bridge sent within Timeout, reading until Enough says it is all.
  std::string Received(std::chrono::milliseconds Timeout,
                       const std::function<bool(const std::string &)> &Enough) {
    const Clock::time_point Deadline = Clock::now() + Timeout;
    while (!Enough(Got) && Clock::now() < Deadline) {
      pollfd Wait{GdbEnd, POLLIN, 0};
      if (poll(&Wait, 1, 20) != 1) continue;
      char Buffer[4096];
      const ssize_t Read = read(GdbEnd, Buffer, sizeof Buffer);
      if (Read <= 0) break;
      Got.append(Buffer, (size_t)Read);
    }
    return Got;
  }
  // The packets the bridge sent (acknowledgements and keep-alives left out).
  std::vector<std::string> Packets() {
    GdbPacketReader Reader;
    std::vector<GdbEvent> Events;
    Reader.Feed(Got, Events);
    std::vector<std::string> Out;
    for (const GdbEvent &Event : Events)
      if (Event.Type == GdbEvent::PACKET) Out.push_back(Event.Payload);
    return Out;
  }
  int GdbEnd = -1;
  std::unique_ptr<GdbConnection> Connection;
  std::string Got;
};

// GDB resends when its 2 s for the acknowledgement pass: the copies come before
// its acknowledgement of the reply. The same packet after that acknowledgement is
// a new request (GDB reads the same memory twice), and with acknowledgements off
// only the request that turned them off may come twice.
TEST(GdbConnection, APacketResentBeforeItsReplyWasAcknowledgedIsAnsweredOnce) {
  Pair P;
  const std::string Supported = GdbPacketEncode("qSupported:hwbreak+");
  P.Send(Supported + Supported + Supported);
  ASSERT_EQ(P.Connection->NextPacket(5000), "qSupported:hwbreak+");
  P.Connection->Reply("PacketSize=800");
  EXPECT_EQ(P.Connection->NextPacket(300), std::nullopt) << "a copy was taken as a request";
  P.Send("+" + GdbPacketEncode("QStartNoAckMode") + GdbPacketEncode("QStartNoAckMode"));
  ASSERT_EQ(P.Connection->NextPacket(5000), "QStartNoAckMode");
  P.Connection->Reply("OK");
  P.Send("+" + GdbPacketEncode("m1000,4") + GdbPacketEncode("m1000,4"));
  ASSERT_EQ(P.Connection->NextPacket(5000), "m1000,4");
  P.Connection->Reply("01020304");
  ASSERT_EQ(P.Connection->NextPacket(5000), "m1000,4") << "a request asked twice without acks";
  P.Connection->Reply("01020304");
  EXPECT_EQ(P.Connection->ResentDropped(), 3u);
  P.Received(std::chrono::seconds(5),
             [](const std::string &Got) { return std::count(Got.begin(), Got.end(), '$') >= 4; });
  EXPECT_EQ(P.Packets(),
            (std::vector<std::string>{"PacketSize=800", "OK", "01020304", "01020304"}));
  // Every packet acknowledged in ack mode, the copies too; none after the switch.
  EXPECT_EQ(P.Got.substr(0, 3), "+++");
}

// GDB sends '-' each time its 2 s for a reply pass; the reply is on its way, and a
// second copy would be read as the reply to GDB's next request.
TEST(GdbConnection, GdbsNackWhileItWaitsAsksForNoSecondCopy) {
  Pair P;
  P.Send(GdbPacketEncode("g"));
  ASSERT_EQ(P.Connection->NextPacket(5000), "g");
  P.Send("--");
  P.Connection->Poll();
  P.Connection->Reply("00112233");
  P.Send("-");
  P.Send("+" + GdbPacketEncode("?"));
  ASSERT_EQ(P.Connection->NextPacket(5000), "?");
  P.Connection->Reply("S05");
  P.Received(std::chrono::seconds(5),
             [](const std::string &Got) { return Got.find("S05") != std::string::npos; });
  EXPECT_EQ(P.Packets(), (std::vector<std::string>{"00112233", "S05"}));
}

// While the bridge works on a reply, GDB hears '+' often enough never to wait
// its 2 s for a byte; once the reply is out, nothing more.
TEST(GdbConnection, GdbHearsAByteWhileAReplyIsWorkedOn) {
  Pair P;
  P.Send(GdbPacketEncode("?"));
  ASSERT_EQ(P.Connection->NextPacket(5000), "?");
  const std::string Before = P.Received(std::chrono::seconds(10), [](const std::string &Got) {
    return std::count(Got.begin(), Got.end(), '+') >= 4;  // its acknowledgement and three more
  });
  EXPECT_GE(std::count(Before.begin(), Before.end(), '+'), 4) << Before;
  P.Connection->Reply("S05");
  const size_t Sent =
      P.Received(std::chrono::seconds(5), [](const std::string &Got) {
         return Got.find('#') != std::string::npos && Got.size() >= Got.find('#') + 3;
       }).size();
  P.Received(3 * GdbConnection::KEEP_ALIVE, [](const std::string &) { return false; });
  EXPECT_EQ(P.Got.size(), Sent) << "a byte after the reply: " << P.Got.substr(Sent);
}

}  // namespace
}  // namespace peihost
