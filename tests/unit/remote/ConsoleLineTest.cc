// The protocol inside the real console: the line editor hands a start byte to the
// packet reader, a fault while a reply goes out ends that frame before the
// recovery message, and an attached host hears frames and the prompt only.
#include <gtest/gtest.h>
#include <unistd.h>

#include "diagnostics/memtest/MemoryTest.h"
#include "tests/unit/remote/RemoteBed.h"
#include "tests/unit/remote/Requests.h"

extern "C" EFI_STATUS MemoryTestRun(UINT64, UINT64, UINT32, JUMP_BUFFER *) { return EFI_SUCCESS; }

namespace remote_test {
namespace {

constexpr uint32_t RAM_BASE = 0x00200000;
constexpr uint32_t STOP_EIP = 0x00F01234;

// A stop at an INT 3 with the host's bytes on the line; the console blocks for
// keys, so each test ends its session with a request or command that resumes.
class ConsoleLine : public ::testing::Test {
 protected:
  void SetUp() override {
    alarm(120);  // a console that never resumes would wait for keys for ever
    Bed.Record().SystemContext = nullptr;
  }
  void TearDown() override { alarm(0); }
  Line Stop(const std::string &HostBytes) {
    Bed.M.SerialTake();
    Bed.M.SerialSend(HostBytes);
    Run = Bed.M.Run([&] { Bed.M.DeliverBreakpoint(STOP_EIP); });
    return SplitLine(Bed.M.SerialTake());
  }
  RemoteBed Bed;
  sim::RunResult Run{};
};

const std::string Resume = Framed(Command(REMOTE_CONTINUE, Data().U32(0), 0x7E));

TEST_F(ConsoleLine, RequestsAreServedAtThePrompt) {
  Line Out = Stop(Framed(Command(REMOTE_GET_VERSION, {}, 0x11)) + Resume);
  EXPECT_EQ(Run.End, sim::RunEnd::Returned);
  ASSERT_EQ(Out.Packets.size(), 2u);
  EXPECT_EQ(Out.Packets[0].Header.SequenceNumber, 0x11);
  EXPECT_EQ(Out.Packets[1].Header.SequenceNumber, 0x7E);
  EXPECT_NE(Out.Text.find("Exception 3 occurred"), std::string::npos);
}

// A fault on the third byte of a memory read: the frame already on the line is
// ended before the console's recovery message, and the host's next request is
// served.
TEST_F(ConsoleLine, FaultWhileAReplyGoesOutEndsTheFrame) {
  Bed.Ram(RAM_BASE, 16);
  Bed.M.Faults.push_back({sim::FaultOn::Mmio, RAM_BASE + 2, 14, 0, 1});
  Line Out = Stop(Framed(ReadMemory(RAM_BASE, 8)) + Framed(Command(REMOTE_GET_VERSION, {}, 0x12)) +
                  Resume);
  EXPECT_EQ(Run.End, sim::RunEnd::Returned);
  ASSERT_EQ(Out.Packets.size(), 3u);
  EXPECT_FALSE(Out.Unfinished);
  const Packet &Cut = Out.Packets[0];
  EXPECT_EQ(Cut.Header.PacketLength, 20) << "the header promised 8 bytes";
  EXPECT_EQ(Cut.Data.size(), 4u + 2u) << "the status and the two bytes read before the fault";
  EXPECT_NE(Out.Text.find("Exception occurred, recovering...\n"), std::string::npos);
  EXPECT_EQ(Out.Packets[1].Header.SequenceNumber, 0x12);
  EXPECT_EQ(Bed.State().ReplyOpen, 0);
}

// The data of a packet the agent ignores is not typed at the prompt: "go" there
// would resume the machine before the host's own continue. Command 4 has no
// handler; a write to an unknown register group returns before its data.
TEST_F(ConsoleLine, IgnoredPacketsDataIsNotTyped) {
  const Bytes Go = Data().Text("go\r");
  for (const Request &Ignored : {Command(4, Go, 0x20), WriteRegisters(0x99, Go)}) {
    SCOPED_TRACE((int)Ignored.Command);
    Line Out = Stop(Framed(Ignored) + Resume);
    EXPECT_EQ(Run.End, sim::RunEnd::Returned);
    ASSERT_EQ(Out.Packets.size(), 1u) << Visible(Out.Text);
    EXPECT_EQ(Out.Packets[0].Header.SequenceNumber, 0x7E) << "the host's continue resumed";
    EXPECT_EQ(Bed.M.SerialPending(), 0u);
  }
}

// With a host attached the console reports nothing itself: the notification, the
// replies and the prompt are all that goes out.
TEST_F(ConsoleLine, AttachedHostHearsFramesAndThePrompt) {
  Bed.Record().SystemContext = &Bed.Saved();
  Bed.Ask(ConnectRequest(HOST_REPLY_PORT, HOST_NOTIFY_PORT, "host", 0x30));
  Bed.Record().SystemContext = nullptr;
  std::string Ack = Framed(Command(REMOTE_NOTIFY_EXCEPTION | REMOTE_REPLY_BIT, {}, 0x30));
  Line Out = Stop(Ack + Framed(ReadRegisters(REMOTE_GROUP_IA32_GENERAL)) + Resume);
  ASSERT_EQ(Out.Packets.size(), 3u);
  EXPECT_EQ(Out.Packets[0].Header.CommandCode, REMOTE_NOTIFY_EXCEPTION);
  EXPECT_EQ(Out.Packets[1].Word(11), STOP_EIP) << "EIP of the stop in the saved record";
  EXPECT_EQ(Out.Text, "\r> ");
}

}  // namespace
}  // namespace remote_test
