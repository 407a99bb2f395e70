// A line paced as a board's: bytes delivered no sooner than a UART at the rate
// would send them, counted as bytes by each moment since they were sent, both
// ways, all of them in order; the far end's hang-up passed on after its last byte.
#include <gtest/gtest.h>

#include "tests/helpers/SerialPeer.h"
#include "tools/line/PacedLine.h"

namespace peihost {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;
using std::chrono::seconds;

constexpr unsigned BAUD = 19200;
constexpr double BYTES_PER_SECOND = BAUD / 10.0;

std::string Pattern(size_t Size) {
  std::string Bytes;
  for (size_t At = 0; At < Size; At++) Bytes.push_back((char)(At * 37));
  return Bytes;
}

// What had arrived by each moment a read returned, from Start on: never more bytes
// than the line carries in that time (one more for the byte under way).
void ExpectPaced(const std::vector<std::pair<Clock::time_point, size_t>> &Arrived,
                 Clock::time_point Start) {
  for (const auto &[When, Total] : Arrived) {
    const double Seconds = std::chrono::duration<double>(When - Start).count();
    EXPECT_LE((double)Total, Seconds * BYTES_PER_SECOND + 1) << "after " << Seconds << " s";
  }
}

TEST(PacedLine, NoByteSoonerThanTheBaudRateCarriesItEitherWay) {
  SerialPeer Peer;
  PacedLine Line(TransportConnectUnix(Peer.Path(), seconds(5)), BAUD);
  ASSERT_TRUE(Peer.Accept(seconds(5)));
  EXPECT_NE(Line.Name().find("at 19200 baud"), std::string::npos);
  const std::string Data = Pattern(960);  // half a second's worth

  // From the far end: sent at once, delivered in pace.
  Clock::time_point Start = Clock::now();
  Peer.Send(Data);
  std::string Got;
  std::vector<std::pair<Clock::time_point, size_t>> Arrived;
  for (auto Deadline = Start + seconds(20); Got.size() < Data.size() && Clock::now() < Deadline;)
    if (Line.Read(Got, milliseconds(100))) Arrived.push_back({Clock::now(), Got.size()});
  EXPECT_EQ(Got, Data);
  ExpectPaced(Arrived, Start);

  // To the far end.
  Arrived.clear();
  Start = Clock::now();
  Line.Write(Data);
  for (auto Deadline = Start + seconds(20);
       Peer.Received().size() < Data.size() && Clock::now() < Deadline;)
    if (Peer.Poll(milliseconds(100))) Arrived.push_back({Clock::now(), Peer.Received().size()});
  EXPECT_EQ(Peer.Received(), Data);
  ExpectPaced(Arrived, Start);

  // The far end hangs up after its last bytes: they come, then the end.
  Peer.Send(Data.substr(0, 64));
  Peer.Close();
  Got.clear();
  for (auto Deadline = Clock::now() + seconds(20); Clock::now() < Deadline;)
    if (!Line.Read(Got, milliseconds(100))) break;
  EXPECT_EQ(Got, Data.substr(0, 64));
  EXPECT_FALSE(Line.Read(Got, milliseconds(0)));
}

}  // namespace
}  // namespace peihost
