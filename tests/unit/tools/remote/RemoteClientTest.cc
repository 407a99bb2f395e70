// The protocol client against a fake agent that answers as the agent does: the
// bytes a request puts on the line, every request's data and reply, splitting,
// refusals that leave the stream in step, retries and stale replies, the
// notification and its acknowledgement, and the console text beside the frames.
#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

#include "tests/helpers/FakeAgent.h"
#include "tools/remote/RemoteClient.h"

namespace peihost {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

TEST(RemoteFrame, StuffsTheFourSpecialBytesAndNothingElse) {
  const Bytes Body = {0x00, 0xFA, 0xFB, 0x0A, 0xFE, 0xFD, 0x0D, 0xFF};
  const std::string Wire = RemoteFrameEncode(Body);
  EXPECT_EQ(Wire, std::string("\xFA\x00\xFE\x05\xFE\x04\xFE\xF5\xFE\x01\xFD\x0D\xFF\xFB", 14));
}

TEST(RemoteFrame, RequestHeaderIsAWellFormedDatagram) {
  RemoteAddressing Addressing;
  const Bytes Body = RemoteRequestBody(Addressing, REMOTE_READ_MEMORY, 0x42, Bytes(12, 0x0A), 7);
  ASSERT_EQ(Body.size(), 62u);
  REMOTE_PACKET_HEADER H;
  std::memcpy(&H, Body.data(), sizeof H);
  EXPECT_EQ(H.CommandCode, REMOTE_READ_MEMORY);
  EXPECT_EQ(H.SequenceNumber, 0x42);
  EXPECT_EQ(H.PacketLength, 20);
  EXPECT_EQ(H.HeaderExtra, 7u);
  EXPECT_EQ(H.EtherType[0], 0x08);
  EXPECT_EQ(H.IpVersionLength, 0x45);
  EXPECT_EQ(H.IpProtocol, 17);
  EXPECT_EQ((H.UdpLength[0] << 8) | H.UdpLength[1], 28);
  EXPECT_EQ((H.UdpDestinationPort[0] << 8) | H.UdpDestinationPort[1], REMOTE_AGENT_UDP_PORT);
  EXPECT_EQ(Body[26], 10);  // the source address, first octet first
  uint32_t Sum = 0;         // the IPv4 header sums to all ones with its checksum
  for (int At = 14; At < 34; At += 2) Sum += (uint32_t)(Body[At] << 8 | Body[At + 1]);
  while (Sum >> 16) Sum = (Sum & 0xFFFF) + (Sum >> 16);
  EXPECT_EQ(Sum, 0xFFFFu);
  // Every 0x0A of the data is stuffed on the line.
  EXPECT_NE(RemoteFrameEncode(Body).find("\xFE\xF5\xFE\xF5"), std::string::npos);
}

TEST(RemoteFrame, ParseChecksPacketLengthAgainstTheFrame) {
  Bytes Body = RemoteRequestBody({}, REMOTE_GET_NAME | REMOTE_REPLY_BIT, 1, {'E', 'F', 'I'});
  std::string Why;
  std::optional<RemoteMessage> Message = RemoteMessageParse(Body, &Why);
  ASSERT_TRUE(Message);
  EXPECT_TRUE(Message->IsReply());
  EXPECT_EQ(Message->Command(), REMOTE_GET_NAME);
  EXPECT_EQ(Message->Data, (Bytes{'E', 'F', 'I'}));
  Body.pop_back();
  EXPECT_FALSE(RemoteMessageParse(Body, &Why));
  EXPECT_NE(Why.find("PacketLength is 11"), std::string::npos);
  EXPECT_FALSE(RemoteMessageParse(Bytes(49, 0), &Why));
}

class RemoteClientTest : public testing::Test {
 protected:
  RemoteClientTest() : Line_(TransportConnectUnix(Agent_.Path(), seconds(5))) {
    Settings_.ReplyTimeout = milliseconds(400);
    Settings_.ConsoleText = [this](std::string_view Text) { Console_ += Text; };
  }
  RemoteClient &Client() {
    if (!Client_) {
      Client_ = std::make_unique<RemoteClient>(*Line_, Settings_);
      EXPECT_TRUE(Client_->WaitPrompt(seconds(5), seconds(5)));
    }
    return *Client_;
  }

  FakeAgent Agent_;
  std::unique_ptr<Transport> Line_;
  RemoteClientSettings Settings_;
  std::unique_ptr<RemoteClient> Client_;
  std::string Console_;
};

TEST_F(RemoteClientTest, ConsoleTextGoesAsideAndTheIdentifyQueryIsAnswered) {
  Client();
  EXPECT_NE(Console_.find("Exception 3 occurred"), std::string::npos);
  EXPECT_EQ(Console_.find('\x1b'), std::string::npos);
  Client().Connect();
  EXPECT_EQ(Agent_.IdentifyAnswer(), "\x1b[?1;2c");
  EXPECT_TRUE(Agent_.HostAttached());
  // The agent's replies go to the port given at connect, in the header's byte order.
  Bytes Header = Agent_.LastRequestHeader();
  EXPECT_EQ(Header[36] << 8 | Header[37], Settings_.Addressing.ReplyPort);
}

// A line typed at the console's prompt: the console runs it and prompts again;
// its echo and the prompt are no answer, and none of it is console text. The
// requests after it are served as before.
TEST_F(RemoteClientTest, ALineTypedAtThePromptIsRunAndItsAnswerTakenApart) {
  Client();
  Console_.clear();
  EXPECT_EQ(Client().TypeLine("p80s en"), "");
  EXPECT_TRUE(Agent_.With([](FakeMachine &M) { return M.Slots[3].Valid && M.Slots[3].Type == 2; }));
  EXPECT_EQ(Console_, "");
  EXPECT_EQ(Client().GetName(), "EFI");
  // While the machine runs, one byte asks for the stop; the console reads it as a
  // key, which at its empty line does nothing.
  Client().AskStop();
  EXPECT_TRUE(Client().Pump(milliseconds(200)));
  EXPECT_NE(Agent_.ConsoleInput().find('\x01'), std::string::npos);
}

TEST_F(RemoteClientTest, DescriptionRequests) {
  EXPECT_EQ(Client().GetName(), "EFI");
  RemoteTargetInfo Info = Client().GetTargetInfo();
  EXPECT_EQ(Info.Words[0], 1u);
  EXPECT_EQ(Info.Words[1], 7u);
  EXPECT_FALSE(Info.X64());
  EXPECT_EQ(Client().GetVersion(), (std::array<uint32_t, 4>{12, 1, 0, 0}));
}

TEST_F(RemoteClientTest, RegistersRoundTripAndGroupsDecode) {
  Agent_.With([](FakeMachine &M) {
    for (size_t At = 0; At < 16; At++) M.Registers[At] = 0x11111111u * (uint32_t)At;
    M.Dr[2] = 0xFFFC1234;
    M.Dr6 = 0x4004;
    M.Dr7 = 0x00200030;
    M.Vector = 13, M.ExceptionData = 0x18, M.Cr2 = 0xDEAD;
  });
  RemoteIa32Registers Registers = Client().ReadRegisters();
  EXPECT_EQ(Registers[REMOTE_EIP], 0xAAAAAAAAu);
  Registers[REMOTE_EAX] = 0x0A0AFAFB;  // special bytes on the way there
  Client().WriteRegisters(Registers);
  EXPECT_EQ(Agent_.With([](FakeMachine &M) { return M.Registers[0]; }), 0x0A0AFAFBu);
  RemoteDebugRegisters Debug = Client().ReadDebugRegisters();
  EXPECT_EQ(Debug.Address[2], 0xFFFC1234u);
  EXPECT_EQ(Debug.Dr6, 0x4004u);
  EXPECT_EQ(Debug.Dr7, 0x00200030u);
  RemoteExceptionInfo Exception = Client().ReadExceptionInfo();
  EXPECT_EQ(Exception.Vector, 13u);
  EXPECT_EQ(Exception.ExceptionData, 0x18u);
  EXPECT_EQ(Exception.Cr2, 0xDEADu);
}

TEST_F(RemoteClientTest, MemoryOfAnyLengthInRequestsOf1024) {
  Agent_.With([](FakeMachine &M) {
    M.Backing = [](uint32_t Address) { return (uint8_t)(Address * 7 + (Address >> 8)); };
  });
  const uint32_t Base = 0x00100FF0;
  Bytes Read = Client().ReadMemory(Base, 3000);
  ASSERT_EQ(Read.size(), 3000u);
  for (uint32_t At = 0; At < 3000; At++)
    ASSERT_EQ(Read[At], (uint8_t)((Base + At) * 7 + ((Base + At) >> 8))) << At;
  EXPECT_EQ(Agent_.Commands(), (std::vector<uint8_t>{20, 20, 20}));
  Bytes Write(2100);
  for (size_t At = 0; At < Write.size(); At++) Write[At] = (uint8_t)(0xF8 + At % 8);
  Client().WriteMemory(0x2000, Write);
  EXPECT_EQ(Client().ReadMemory(0x2000, 2100), Write);
  Client().WriteMemory(0x5000, {});  // still one request, answered
  EXPECT_EQ(Agent_.Commands().size(), 3u + 3u + 3u + 1u);
}

TEST_F(RemoteClientTest, PortsMsrsAndBreakpoints) {
  Agent_.With([](FakeMachine &M) { M.Ports[0xCFC] = 0x29188086; });
  EXPECT_EQ(Client().ReadPort(0xCFC, 4), 0x29188086u);
  EXPECT_EQ(Client().ReadPort(0xCFC, 2), 0x8086u);
  Client().WritePort(0xCF8, 4, 0x8000F800);
  EXPECT_THROW(Client().WritePort(0xCF8, 3, 0), RemoteRefused);
  Client().WriteMsr(0x1B, 0xFEE00900);
  EXPECT_EQ(Client().ReadMsr(0x1B), 0xFEE00900u);
  for (uint32_t N = 0; N < 4; N++) Client().SetBreakpoint(0xFFFC0000 + N);
  try {
    Client().SetBreakpoint(0xFFFC0010);
    ADD_FAILURE() << "a fifth breakpoint was set";
  } catch (const RemoteRefused &Refused) {
    EXPECT_EQ(Refused.Status, REMOTE_STATUS_BREAKPOINT_NOT_SET);
  }
  Client().RemoveBreakpoint(0xFFFC0002);
  try {
    Client().RemoveBreakpoint(0xFFFC0002);
    ADD_FAILURE() << "a breakpoint was removed twice";
  } catch (const RemoteRefused &Refused) {
    EXPECT_EQ(Refused.Status, REMOTE_STATUS_BREAKPOINT_NOT_FOUND);
  }
  EXPECT_EQ(Agent_.With([](FakeMachine &M) { return M.PortWrites.size(); }), 1u);
}

// A locked machine refuses every request that changes it, and the next request is
// served as usual: the refused one was read to its end.
TEST_F(RemoteClientTest, LockedMachineRefusesChangesAndStaysInStep) {
  Agent_.With([](FakeMachine &M) { M.DebugAccessAllowed = false; });
  const std::vector<std::pair<const char *, std::function<void(RemoteClient &)>>> Changes = {
      {"registers", [](RemoteClient &C) { C.WriteRegisters({}); }},
      {"memory", [](RemoteClient &C) { C.WriteMemory(0x1000, Bytes(40, 0xFA)); }},
      {"port write", [](RemoteClient &C) { C.WritePort(0x80, 1, 0x55); }},
      {"port read", [](RemoteClient &C) { C.ReadPort(0x80, 1); }},
      {"msr", [](RemoteClient &C) { C.WriteMsr(0x1B, 0); }},
      {"breakpoint", [](RemoteClient &C) { C.SetBreakpoint(0x1000); }},
      {"watchpoint!",
       [](RemoteClient &C) {
         C.TextRequestOk("watchpoint!", {0x13, 0, 0x10});
       }},
      {"reset!", [](RemoteClient &C) { C.TextRequestOk("reset!", {'h'}, 1); }},
      {"reset", [](RemoteClient &C) { C.Reset(); }},
  };
  for (const auto &[Name, Change] : Changes) {
    EXPECT_THROW(Change(Client()), RemoteRefused) << Name;
    EXPECT_EQ(Client().GetName(), "EFI") << "after " << Name;
  }
  EXPECT_EQ(Agent_.With([](FakeMachine &M) { return M.Memory.size() + M.ResetValues.size(); }), 0u);
  EXPECT_EQ(Client().Retries(), 0u);
}

TEST_F(RemoteClientTest, TextRequests) {
  RemoteTextReply Log = Client().TextRequestOk("bootlog!");
  EXPECT_EQ(Log.U32(3), 0x00800015u);
  EXPECT_EQ(Log.U32(7), 4096u);
  EXPECT_TRUE(Client().TextRequest("smckeyinfo!", {'K', 'D', 'T', 'S'}).No());
  RemoteTextReply Cpuid = Client().TextRequestOk("cpuid!", {0, 0, 0, 0});
  EXPECT_EQ(Cpuid.U32(7), 0x756E6547u);  // "Genu"
  RemoteTextReply Rom = Client().TextRequestOk("rominfo!");
  EXPECT_EQ(Rom.U32(3), 0xFFFFF000u);
  EXPECT_TRUE(Client().TextRequest("stubinfo!", {'A', 'R', 'M'}).No());
  EXPECT_TRUE(Client().TextRequest("watchpoint!", {0x13, 0x00, 0x20, 0x00, 0x00}).Ok());
  EXPECT_EQ(Agent_.With([](FakeMachine &M) { return M.Dr7; }), 0x000D0003u);
  RemoteTextReply Unknown = Client().TextRequest("cpuidx", {});
  EXPECT_FALSE(Unknown.Ok() || Unknown.No());
  EXPECT_THROW(Client().TextRequestOk("cpuidx"), RemoteRefused);
}

TEST_F(RemoteClientTest, LostRequestsAreSentAgainAndStaleRepliesDropped) {
  Agent_.DropRequests(2);
  EXPECT_EQ(Client().ReadMemory(0, 8).size(), 8u);
  EXPECT_EQ(Client().Retries(), 2u);
  Agent_.SendStaleReplies(true);
  Agent_.With([](FakeMachine &M) { M.Registers[10] = 0x1234; });
  EXPECT_EQ(Client().ReadRegisters()[REMOTE_EIP], 0x1234u);
  EXPECT_GE(Client().StaleReplies(), 1u);
}

TEST_F(RemoteClientTest, NoReplyAfterEveryAttemptIsAnError) {
  Agent_.DropRequests(3);
  try {
    Client().GetName();
    ADD_FAILURE() << "no error";
  } catch (const RemoteNoReply &Error) {
    EXPECT_NE(std::string(Error.what()).find("after 3 attempts"), std::string::npos);
  }
}

// The machine runs into a breakpoint: the notification arrives, is acknowledged
// once (a repeat, when the agent missed the acknowledgement, is the same stop).
TEST_F(RemoteClientTest, NotificationsAreAcknowledgedAndRepeatsFolded) {
  Client().Connect();
  Client().SetBreakpoint(0xFFFC1000);
  Agent_.OnContinue([](FakeMachine &M) -> std::optional<uint32_t> {
    M.Registers[10] = M.Slots[0].Address;
    M.Dr6 = 1;
    return 1;
  });
  Agent_.IgnoreAcks(1);
  Client().Continue();
  std::optional<RemoteStop> Stop = Client().WaitStop(seconds(5));
  ASSERT_TRUE(Stop);
  EXPECT_TRUE(Stop->IsBreakpoint());
  EXPECT_EQ(Stop->Reason, (std::array<uint32_t, 3>{6, 2, 0}));
  EXPECT_EQ(Client().ReadRegisters()[REMOTE_EIP], 0xFFFC1001u);  // the agent advanced it
  // The request sent meanwhile may be taken for the awaited acknowledgement (the
  // agent reads up to a start byte); it is sent again.
  EXPECT_GE(Agent_.Notifications(), 2);
  EXPECT_FALSE(Client().WaitStop(milliseconds(300)));
  // A single step: reasons 6,1,0 and the next notification sequence number.
  Agent_.OnContinue([](FakeMachine &M) -> std::optional<uint32_t> {
    M.Dr6 = 0x4000;
    return 1;
  });
  Client().Continue();
  Stop = Client().WaitStop(seconds(5));
  ASSERT_TRUE(Stop);
  EXPECT_TRUE(Stop->IsSingleStep());
}

// A stop that arrived before the machine was resumed (one an earlier session
// left unannounced) is over: the stop after the resume is the one reported. The
// first run takes its time, as a machine on a loaded host does.
TEST_F(RemoteClientTest, AStopAcknowledgedBeforeAResumeIsNotItsStop) {
  Client().Connect();
  int Runs = 0;
  Agent_.OnContinue([&Runs](FakeMachine &M) -> std::optional<uint32_t> {
    if (Runs == 0) std::this_thread::sleep_for(milliseconds(600));
    M.Dr6 = Runs++ == 0 ? 1 : 0x4000;
    return 1;
  });
  Client().Continue();
  // The first stop comes and is acknowledged before the machine is resumed again.
  const auto Deadline = std::chrono::steady_clock::now() + seconds(30);
  while (Agent_.Acknowledged() < 1 && std::chrono::steady_clock::now() < Deadline)
    Client().Pump(milliseconds(50));
  ASSERT_GE(Agent_.Acknowledged(), 1) << "no stop within 30 s";
  Client().Continue();
  std::optional<RemoteStop> Stop = Client().WaitStop(seconds(5));
  ASSERT_TRUE(Stop);
  EXPECT_TRUE(Stop->IsSingleStep());
}

// The registers are read once a stop, and again only once something may have
// changed them: the machine ran, or a memory write (which may reach the record
// saved on the stack).
TEST_F(RemoteClientTest, RegistersAreReadOnceAStop) {
  Client().Connect();
  auto Reads = [this] {
    const std::vector<uint8_t> Served = Agent_.Commands();
    return std::count(Served.begin(), Served.end(), REMOTE_READ_REGISTERS);
  };
  RemoteIa32Registers Registers = Client().ReadRegisters();
  EXPECT_EQ(Client().ReadRegisters(), Registers);
  EXPECT_EQ(Reads(), 1);
  Registers[REMOTE_EAX] = 0x1234;
  Client().WriteRegisters(Registers);
  EXPECT_EQ(Client().ReadRegisters()[REMOTE_EAX], 0x1234u);
  EXPECT_EQ(Reads(), 1);
  Client().WriteMemory(0x1000, {1});
  Client().ReadRegisters();
  EXPECT_EQ(Reads(), 2);
  Agent_.OnContinue([](FakeMachine &M) -> std::optional<uint32_t> {
    M.Registers[0] = 0x5678;
    M.Dr6 = 0x4000;
    return 1;
  });
  Client().Continue();
  ASSERT_TRUE(Client().WaitStop(seconds(5)));
  EXPECT_EQ(Client().ReadRegisters()[REMOTE_EAX], 0x5678u);
  EXPECT_EQ(Reads(), 3);
}

// A step is a register write with the trap flag and a continue, or with typed
// steps the console's istep: six bytes to the agent where the requests take 180,
// and the console's echo of it stays off the console text.
TEST_F(RemoteClientTest, AStepIsTwoRequestsOrTypedAtTheConsole) {
  Client().Connect();
  Agent_.OnContinue([](FakeMachine &M) -> std::optional<uint32_t> {
    if (!(M.Registers[9] & 0x100)) return std::nullopt;
    M.Registers[9] &= ~0x100u;
    M.Registers[10] += 1;
    M.Dr6 = 0x4000;
    return 1;
  });
  size_t Cost[2] = {};
  for (bool Typed : {false, true}) {
    Client().SetTypedSteps(Typed);
    const uint32_t Eip = Client().ReadRegisters()[REMOTE_EIP];
    const size_t Served = Agent_.Commands().size(), Sent = Client().WireBytesSent();
    Client().Step();
    const std::optional<RemoteStop> Stop = Client().WaitStop(seconds(5));
    ASSERT_TRUE(Stop);
    EXPECT_TRUE(Stop->IsSingleStep());
    EXPECT_EQ(Client().ReadRegisters()[REMOTE_EIP], Eip + 1);
    const std::vector<uint8_t> Commands = Agent_.Commands();
    const std::vector<uint8_t> Expected =
        Typed
            ? std::vector<uint8_t>{REMOTE_READ_REGISTERS}
            : std::vector<uint8_t>{REMOTE_WRITE_REGISTERS, REMOTE_CONTINUE, REMOTE_READ_REGISTERS};
    EXPECT_EQ(std::vector<uint8_t>(Commands.begin() + (long)Served, Commands.end()), Expected);
    Cost[Typed] = Client().WireBytesSent() - Sent;
  }
  // Both ways the stop's acknowledgement and the register read follow.
  EXPECT_LT(Cost[true] + 170, Cost[false]);
  EXPECT_EQ(Agent_.ConsoleInput(), "istep\r");
  EXPECT_EQ(Console_.find("istep"), std::string::npos) << Console_;
}

TEST_F(RemoteClientTest, RunThatEndsClosesTheLine) {
  Client().Connect();
  Agent_.OnContinue([](FakeMachine &) -> std::optional<uint32_t> { return std::nullopt; });
  Client().Continue();
  EXPECT_THROW(Client().WaitStop(seconds(5)), RemoteNoReply);
  EXPECT_TRUE(Client().LineClosed());
}

}  // namespace
}  // namespace peihost
