// peihost gdb's handling of GDB's requests, in one process against the fake
// agent: malformed and out-of-range requests get GDB's error or empty replies and
// leave the machine and the line as they were, and every reply fits the packet
// size the bridge announces.
#include <gtest/gtest.h>

#include "GdbBridgeBed.h"
#include "tools/base/HexText.h"
#include "tools/gdb/GdbPacket.h"

namespace peihost {
namespace {

// Each payload as GDB sends it, with its acknowledgement off.
std::string Packets(const std::vector<std::string> &Payloads) {
  std::string Wire = GdbPacketEncode("QStartNoAckMode");
  for (const std::string &Payload : Payloads) Wire += GdbPacketEncode(Payload);
  return Wire;
}

// The replies after QStartNoAckMode's.
std::vector<std::string> Replies(GdbBridgeBed &Bed, const std::vector<std::string> &Payloads) {
  GdbBridgeRun Run = Bed.Run(Packets(Payloads));
  EXPECT_FALSE(Run.Escaped) << *Run.Escaped;
  std::string Why;
  std::optional<std::vector<std::string>> Got = GdbReplies(Run.Sent, &Why);
  EXPECT_TRUE(Got) << Why;
  if (!Got || Got->empty()) return {};
  EXPECT_EQ(Got->front(), "OK");
  return std::vector<std::string>(Got->begin() + 1, Got->end());
}

TEST(GdbBridgeRequests, ServesRegistersAndMemoryFromTheAgent) {
  GdbBridgeBed Bed;
  const std::vector<std::string> Got = Replies(Bed, {"g", "m1000,4", "p8"});
  ASSERT_EQ(Got.size(), 3u);
  EXPECT_EQ(Got[0].substr(0, 16), "1100000033000000");  // eax, ecx
  EXPECT_EQ(Got[1], "10171e25");
  EXPECT_EQ(Got[2], "3412fdff");
}

std::string HexOf(const std::string &Text) {
  return GdbHexEncode((const uint8_t *)Text.data(), Text.size());
}

// Malformed or out-of-range requests: GDB's error reply where it expects one, the
// empty reply for what the bridge does not serve, a short reply where GDB takes
// part of what it asked for; never a request to the agent that the packet did not
// give the bridge, and the line in step for the g after them.
TEST(GdbBridgeRequests, BadRequestsGetErrorsOrEmptyRepliesAndChangeNothing) {
  struct Case {
    std::string Packet;
    std::string Reply;  // "" the empty reply; otherwise its start
    size_t Size;        // the reply's whole size
  };
  const std::string LongCommand(1500, 'A');
  const std::string Echo = "peihost gdb has no monitor command '" + std::string(64, 'A') +
                           "...' (monitor help lists them)\n";
  const std::vector<Case> Cases = {
      // m: a reply holds at most 0x400 bytes, and none past 4 GiB
      {"m1000,801", "10171e25", 0x800},
      {"m1000,400", "10171e25", 0x800},
      {"m1000,0", "", 0},
      {"mffffffff,10", "", 2},
      {"m100000000,1", "E01", 3},
      {"m1000", "E01", 3},
      {"mzz,1", "E01", 3},
      // M and X: the data must be all there, as hex or escaped binary, and end
      // below 4 GiB
      {"Mffffffff,2:abcd", "E01", 3},
      {"M3000,2:01020", "E01", 3},
      {"M3000,3:0102", "E01", 3},
      {"M3000:01", "E01", 3},
      {"X3000,2:a", "E01", 3},
      {"Xfffffffe,3:abc", "E01", 3},
      // G, P and p: sixteen registers, a general register number and four bytes
      {"G1122", "E01", 3},
      {"G" + std::string(127, '0'), "E01", 3},
      {"P10=00000000", "E01", 3},
      {"P8=1234", "E01", 3},
      {"P8", "E01", 3},
      {"p20", "E01", 3},
      {"p", "E01", 3},
      {"p10", "xxxxxxxxxxxxxxxxxxxx", 20},
      // Z: a watched length of 1, 2, 4 or 8, aligned; a type it does not know is
      // not served, whatever follows
      {"Z2,0,100000004", "E01", 3},
      {"Z2,2001,2", "E01", 3},
      {"Z2,2000,3", "E01", 3},
      {"Z2,2000,0", "E01", 3},
      {"Z9,zz,1", "", 0},
      {"Z5,2000,4", "", 0},
      {"Z", "", 0},
      {"z2", "", 0},
      // qXfer: what one packet holds; unknown documents and writes
      {"qXfer:features:read:target.xml:0,ffff", "m<?xml", GDB_BRIDGE_PACKET_SIZE},
      {"qXfer:features:read:other.xml:0,10", "E00", 3},
      {"qXfer:features:write:target.xml:0,1", "", 0},
      {"qXfer:features:read:target.xml:0", "", 0},
      {"qXfer:memory-map:read::ffffffffff,1", "", 0},
      // qRcmd: hex, and an answer that fits however long the command
      {"qRcmd,7", "E01", 3},
      {"qRcmd,zz", "E01", 3},
      {"qRcmd," + HexOf(LongCommand), HexOf(Echo), 2 * Echo.size()},
      {"vMustReplyEmpty", "", 0},
      {"qTStatus", "", 0},
  };
  GdbBridgeBed Bed;
  std::vector<std::string> Payloads;
  for (const Case &C : Cases) Payloads.push_back(C.Packet);
  Payloads.push_back("g");
  const std::vector<std::string> Got = Replies(Bed, Payloads);
  ASSERT_EQ(Got.size(), Cases.size() + 1);
  for (size_t At = 0; At < Cases.size(); At++) {
    EXPECT_EQ(Got[At].substr(0, Cases[At].Reply.size()), Cases[At].Reply) << Cases[At].Packet;
    EXPECT_EQ(Got[At].size(), Cases[At].Size) << Cases[At].Packet;
  }
  EXPECT_EQ(Got.back().substr(0, 16), "1100000033000000") << "g after them";
  for (const RemoteMessage &Request : Bed.Line.Requests) {
    EXPECT_NE(Request.Command(), REMOTE_WRITE_MEMORY);
    EXPECT_NE(Request.Command(), REMOTE_WRITE_REGISTERS);
    EXPECT_NE(Request.Command(), REMOTE_TEXT_REQUEST) << "no watchpoint set";
  }
  Bed.Agent.With([](FakeMachine &M) {
    EXPECT_TRUE(M.Memory.empty());
    for (const FakeSlot &Slot : M.Slots) EXPECT_FALSE(Slot.Valid);
    return 0;
  });
}

// GDB reads a document in as many pieces as it takes: each fits a packet, escapes
// included, and together they are the document.
TEST(GdbBridgeRequests, DocumentsComeWholeInPiecesThatFitAPacket) {
  GdbBridgeSettings Settings = GdbBridgeBed::DefaultSettings();
  Settings.Libraries.push_back({"/build/modules/" + std::string(300, '$') + ".elf", 0, 0});
  GdbBridgeBed Bed(false, Settings);
  GdbBridge Bridge(Bed.Client, -1, Bed.Settings);
  for (const auto &[Object, Document] : std::vector<std::pair<std::string, std::string>>{
           {"features:read:target.xml", GdbBridge::TargetDescription()},
           {"libraries:read:", Bridge.LibraryList()}}) {
    std::string Read;
    for (int Piece = 0; Piece < 20; Piece++) {
      const std::vector<std::string> Got =
          Replies(Bed, {"qXfer:" + Object + ":" + HexText(Read.size()).substr(2) + ",ffff"});
      ASSERT_EQ(Got.size(), 1u);
      ASSERT_FALSE(Got[0].empty());
      Read += GdbBinaryUnescape(Got[0].substr(1));
      if (Got[0][0] == 'l') break;
      ASSERT_EQ(Got[0][0], 'm');
    }
    EXPECT_EQ(Read, Document) << Object;
  }
}

// The machine takes one instruction when it is continued with the trap flag.
std::optional<uint32_t> StepOnTrapFlag(FakeMachine &M) {
  if (!(M.Registers[9] & 0x100)) return std::nullopt;
  M.Registers[9] &= ~0x100u;
  M.Registers[10] += 2;
  M.Dr6 = 0x4000;
  return 1;
}

// The memory reads the agent served from the request at From on.
std::vector<std::pair<uint32_t, uint32_t>> AgentReads(GdbBridgeBed &Bed, size_t From) {
  std::vector<std::pair<uint32_t, uint32_t>> Reads;
  for (size_t At = From; At < Bed.Line.Requests.size(); At++) {
    const RemoteMessage &Request = Bed.Line.Requests[At];
    if (Request.Command() == REMOTE_READ_MEMORY)
      Reads.push_back({(uint32_t)BytesGet64(Request.Data.data()), BytesGet32(&Request.Data[8])});
  }
  return Reads;
}

std::string BackingHex(uint32_t Address, uint32_t Count) {
  Bytes Data;
  for (uint32_t At = Address; At < Address + Count; At++)
    Data.push_back((uint8_t)(At * 7 + (At >> 8)));
  return GdbHexEncode(Data.data(), Data.size());
}

// GDB's reads cost the agent only what it has not given yet: the flash once a
// session, RAM once a stop, device registers every time; a read brings what GDB
// asked for, and more only while GDB's reads follow one another (x/16xw asks a word
// at a time, x/1024xb a byte at a time).
TEST(GdbBridgeMemory, EachReadComesFromWhereItCostsLeast) {
  GdbBridgeBed Bed;
  Bed.Agent.OnContinue(StepOnTrapFlag);
  const size_t Before = Bed.Line.Requests.size();
  std::vector<std::string> Payloads = {"mfffc1000,40", "mfffc1000,40", "m1000,4", "m1000,4",
                                       "mfed00000,4",  "mfed00000,4",  "s",       "mfffc1000,40",
                                       "m1000,4"};
  for (uint32_t Word = 0; Word < 16; Word++)
    Payloads.push_back("m" + HexText(0x2000 + 4 * Word).substr(2) + ",4");
  const size_t Bytewise = Payloads.size();
  for (uint32_t Byte = 0; Byte < 1024; Byte++)
    Payloads.push_back("m" + HexText(0x4000 + Byte).substr(2) + ",1");
  const std::vector<std::string> Got = Replies(Bed, Payloads);
  ASSERT_EQ(Got.size(), Payloads.size());
  EXPECT_EQ(Got[0], BackingHex(0xFFFC1000, 0x40));
  EXPECT_EQ(Got[7], Got[0]);
  EXPECT_EQ(Got[8], BackingHex(0x1000, 4));
  EXPECT_EQ(Got[Bytewise - 1], BackingHex(0x203C, 4));
  EXPECT_EQ(Got.back(), BackingHex(0x43FF, 1));
  // The flash once, RAM once a stop, the device every time; the step reads the
  // instruction it steps (and the code after it, for the next steps) to tell what
  // it may write. The second word in a row brings 64 bytes more, and so on.
  const std::vector<std::pair<uint32_t, uint32_t>> Expected = {
      {0xFFFC1000, 0x40},    {0x1000, 4},      {0xFED00000, 4}, {0xFED00000, 4},
      {0xFFFD1234, 15 + 64}, {0x1000, 4},      {0x2000, 4},     {0x2004, 4 + 64},
      {0x4000, 1},           {0x4001, 1 + 64}, {0x4042, 1024}};
  EXPECT_EQ(AgentReads(Bed, Before), Expected);
}

// A step keeps the stack GDB read above the stack pointer, but for what the
// instruction stores and for the agent's block, which the agent writes at every
// stop; a step over an instruction the bridge does not know keeps nothing.
TEST(GdbBridgeMemory, AStepKeepsTheStackItCannotHaveWritten) {
  constexpr uint32_t STACK = 0x0083E000, BELOW = STACK - 0x100;
  constexpr uint32_t BLOCK_LINE = 0x0083EC00;  // in the fake agent's block
  constexpr uint32_t CODE = 0xFFFD1234;        // the fake's EIP
  GdbBridgeBed Bed;
  Bed.Agent.OnContinue(StepOnTrapFlag);
  Bed.Agent.With([&](FakeMachine &M) {
    M.Registers[1] = STACK + 8;   // EBX: into the stack line
    M.Registers[2] = 0x00100000;  // ECX: far from it
    M.Registers[7] = STACK;
    // Two bytes each, as the fake steps: mov ebx, eax; push eax; mov [ecx], eax;
    // mov [ebx], eax; movsb.
    const uint8_t Code[] = {0x89, 0xC3, 0x50, 0x90, 0x89, 0x01, 0x89, 0x03, 0xA4, 0x90};
    for (uint32_t At = 0; At < sizeof Code; At++) M.Write8(CODE + At, Code[At]);
    return 0;
  });
  const size_t Before = Bed.Line.Requests.size();
  const std::vector<std::string> Got = Replies(
      Bed, {"m83e000,40", "m83df00,40", "m83ec00,40", "s", "m83e000,40", "m83df00,40", "m83ec00,40",
            "s", "m83e000,40", "s", "m83e000,40", "s", "m83e000,40", "s", "m83e000,40"});
  ASSERT_EQ(Got.size(), 15u);
  EXPECT_EQ(Got[4], BackingHex(STACK, 0x40));
  const std::vector<std::pair<uint32_t, uint32_t>> Expected = {
      {STACK, 0x40},   {BELOW, 0x40}, {BLOCK_LINE, 0x40},
      {CODE, 15 + 64}, {BELOW, 0x40}, {BLOCK_LINE, 0x40},  // mov ebx, eax: the stack stays
      {STACK + 8, 4},                                      // mov [ebx], eax: its four bytes again
      {STACK, 0x40}};                                      // movsb: nothing stays
  EXPECT_EQ(AgentReads(Bed, Before), Expected);
  size_t BlockFound = 0;
  for (size_t At = Before; At < Bed.Line.Requests.size(); At++)
    BlockFound += Bed.Line.Requests[At].Command() == REMOTE_TEXT_REQUEST;
  EXPECT_EQ(BlockFound, 1u) << "stubinfo! once, after the machine last ran freely";
}

// A step costs the agent the step itself and one register read, whatever GDB asks
// of the registers after it: as a register write and a continue, or, typed at the
// console of an open agent, nothing but the six bytes of istep.
TEST(GdbBridgeSteps, AStepCostsItsStepAndOneRegisterRead) {
  for (bool Typed : {false, true}) {
    GdbBridgeBed Bed;
    Bed.Agent.OnContinue(StepOnTrapFlag);
    Bed.Client.SetTypedSteps(Typed);
    Replies(Bed, {"g"});
    const size_t Before = Bed.Line.Requests.size();
    const std::vector<std::string> Got = Replies(Bed, {"s", "g", "p8", "s", "g"});
    ASSERT_EQ(Got.size(), 5u);
    EXPECT_EQ(Got[2], "3612fdff");  // EIP two bytes on
    std::vector<uint8_t> Commands;
    for (size_t At = Before; At < Bed.Line.Requests.size(); At++) {
      const uint8_t Command = Bed.Line.Requests[At].Command();
      // Leave out the acknowledgements, and the code a step reads to tell what it may
      // write (the first time only).
      if (!Bed.Line.Requests[At].IsReply() && Command != REMOTE_READ_MEMORY)
        Commands.push_back(Command);
    }
    const std::vector<uint8_t> Step =
        Typed
            ? std::vector<uint8_t>{REMOTE_READ_REGISTERS}
            : std::vector<uint8_t>{REMOTE_WRITE_REGISTERS, REMOTE_CONTINUE, REMOTE_READ_REGISTERS};
    std::vector<uint8_t> Expected = Step;
    Expected.insert(Expected.end(), Step.begin(), Step.end());
    EXPECT_EQ(Commands, Expected) << (Typed ? "typed" : "requests");
  }
}

// A write replaces what was read before it, at once and after a step.
TEST(GdbBridgeMemory, WhatGdbWroteIsWhatItReadsBack) {
  GdbBridgeBed Bed;
  Bed.Agent.OnContinue(StepOnTrapFlag);
  const std::vector<std::string> Got =
      Replies(Bed, {"m3000,4", "M3001,2:abcd", "m3000,4", "s", "m3000,4"});
  ASSERT_EQ(Got.size(), 5u);
  EXPECT_EQ(Got[2], BackingHex(0x3000, 1) + "abcd" + BackingHex(0x3003, 1));
  EXPECT_EQ(Got[4], Got[2]);
}

}  // namespace
}  // namespace peihost
