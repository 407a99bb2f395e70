// peihost gdb's handling of GDB's requests, in one process against the fake
// agent: malformed and out-of-range requests get GDB's error or empty replies and
// leave the machine and the line as they were, and every reply fits the packet
// size the bridge announces.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstddef>

#include "DebugAgentContext.h"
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

// The bridge is told to end (a signal came) just as GDB's next packet reaches its
// socket, after the bridge last looked there: the packet is still answered, and
// the session ends after it.
TEST(GdbBridgeRequests, APacketSentBeforeTheBridgeWasToldToEndIsAnswered) {
  GdbBridgeBed Bed;
  int Ends[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, Ends), 0);
  GdbBridgeSettings Settings = Bed.Settings;
  bool Told = false;
  Settings.Ending = [&] {
    if (!Told) send(Ends[0], "$g#67", 5, MSG_NOSIGNAL);
    return Told = true;
  };
  GdbBridge Bridge(Bed.Client, Settings);
  GdbBridgeEnd End;
  {
    GdbConnection Gdb(Ends[1]);
    End = Bridge.Serve(Gdb);
  }
  EXPECT_EQ(End, GdbBridgeEnd::ENDING);
  std::string Sent;
  char Buffer[1024];
  for (ssize_t Got; (Got = read(Ends[0], Buffer, sizeof Buffer)) > 0;)
    Sent.append(Buffer, (size_t)Got);
  close(Ends[0]);
  const std::optional<std::vector<std::string>> Got = GdbReplies(Sent);
  ASSERT_TRUE(Got);
  ASSERT_EQ(Got->size(), 1u);
  EXPECT_EQ(Got->front().substr(0, 16), "1100000033000000");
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
    EXPECT_FALSE(Request.Command() == REMOTE_TEXT_REQUEST &&
                 std::string(Request.Data.begin(), Request.Data.end()).rfind("watchpoint!", 0) == 0)
        << "no watchpoint set";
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
  GdbBridge Bridge(Bed.Client, Bed.Settings);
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
  // The bridge reads the slots' table as it is made: what follows is GDB's alone.
  Replies(Bed, {});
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
  Replies(Bed, {});  // the bridge, made with the slots' table read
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
  // The bridge found the block for the slots' table as it was made; the steps,
  // none of which can move it, ask for it no more.
  size_t BlockFound = 0;
  for (const RemoteMessage &Request : Bed.Line.Requests)
    BlockFound += Request.Command() == REMOTE_TEXT_REQUEST;
  EXPECT_EQ(BlockFound, 1u) << "stubinfo! once, since the machine last ran freely";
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

namespace peihost {
namespace {

// The payloads of O packets, as text.
std::string ConsoleOf(const std::vector<std::string> &Replies) {
  std::string Text;
  for (const std::string &Reply : Replies)
    if (Reply.size() > 1 && Reply[0] == 'O') {
      Bytes Raw;
      if (GdbHexDecode(std::string_view(Reply).substr(1), Raw)) Text.append(Raw.begin(), Raw.end());
    }
  return Text;
}

std::vector<std::string> StopsAndErrors(const std::vector<std::string> &Replies) {
  std::vector<std::string> Out;
  for (const std::string &Reply : Replies)
    if (!Reply.empty() && (Reply[0] == 'T' || Reply[0] == 'S' || Reply[0] == 'E'))
      Out.push_back(Reply.substr(0, 3));
  return Out;
}

// A machine that stops at once (an INT3) when continued, and moves one byte on
// for a single step.
void StopAtOnce(GdbBridgeBed &Bed) {
  Bed.Agent.OnContinue([](FakeMachine &M) -> std::optional<uint32_t> {
    if (M.Registers[9] & 0x100) {
      M.Registers[9] &= ~0x100u;
      M.Registers[10] += 1;
      M.Dr6 = 0x4000;
      return 1;
    }
    M.Dr6 = 0;
    return 3;
  });
}

std::string MonitorSlots() { return "qRcmd," + GdbHexEncode((const uint8_t *)"slots", 5); }

std::string Text(const std::string &Hex) {
  Bytes Raw;
  EXPECT_TRUE(GdbHexDecode(Hex, Raw)) << Hex;
  return std::string(Raw.begin(), Raw.end());
}

// The watch holds slot 3 until GDB's points need it: the resume that needs all
// four takes it (its kinds off, so that a trap of GDB's point there is no POST
// code) and says so on GDB's console; the resume after GDB freed a slot gives it
// back, kinds and all, and GDB's point leaves slot 3 for a free one. A fifth point
// is refused with the budget named. A GDB that leaves takes its points with it.
TEST(GdbBridgeSlots, ThePort80WatchGivesSlotThreeToGdbAndGetsItBack) {
  GdbBridgeBed Bed;
  Bed.Agent.With([](FakeMachine &M) {
    M.ArmPort80Watch();
    M.Port80Watch |= 4;  // and runs a line at each value
    return 0;
  });
  StopAtOnce(Bed);
  const std::vector<std::string> Four = {"Z1,fffd1000,1", "Z1,fffd2000,1", "Z2,4000,4",
                                         "Z1,fffd3000,1"};
  std::vector<std::string> Asked = Four;
  Asked.insert(Asked.end(), {"Z1,fffd5000,1", "c", MonitorSlots()});
  // At the stop GDB takes its points out, and puts three back.
  for (const std::string &Z : Four) Asked.push_back("z" + Z.substr(1));
  Asked.insert(Asked.end(), Four.begin(), Four.begin() + 3);
  Asked.insert(Asked.end(), {"c", MonitorSlots()});
  const std::vector<std::string> Got = Replies(Bed, Asked);
  ASSERT_EQ(Got.size(), 18u);
  EXPECT_EQ(Got[4].substr(0, 5), "E.01.");
  EXPECT_NE(Got[4].find("four hardware breakpoint slots (DR0-DR3)"), std::string::npos) << Got[4];
  EXPECT_NE(Text(Got[5].substr(1)).find("the port-80 watch gives up slot 3"), std::string::npos);
  EXPECT_EQ(Got[6].substr(0, 3), "T05");
  EXPECT_EQ(Text(Got[7]),
            "slot 0 (DR0): GDB's breakpoint at 0xFFFD1000\n"
            "slot 1 (DR1): GDB's breakpoint at 0xFFFD2000\n"
            "slot 2 (DR2): GDB's write watchpoint at 0x00004000, 4 bytes\n"
            "slot 3 (DR3): GDB's breakpoint at 0xFFFD3000\n"
            "the port-80 watch has given slot 3 to GDB until a slot is free again\n");
  EXPECT_EQ(Text(Got[15].substr(1)),
            "peihost gdb: slot 3 is free again: the port-80 watch has it back\n");
  EXPECT_EQ(Got[16].substr(0, 3), "T05");
  EXPECT_EQ(Text(Got[17]),
            "slot 0 (DR0): GDB's breakpoint at 0xFFFD1000\n"
            "slot 1 (DR1): GDB's breakpoint at 0xFFFD2000\n"
            "slot 2 (DR2): GDB's write watchpoint at 0x00004000, 4 bytes\n"
            "slot 3 (DR3): the port-80 watch (I/O at 0x80): it traps every POST-code write\n");
  Bed.Agent.With([](FakeMachine &M) {
    for (int N = 0; N < 3; N++) EXPECT_FALSE(M.Slots[N].Valid) << "GDB left, slot " << N;
    EXPECT_EQ(M.Slots[3].Type, 2u);
    EXPECT_EQ(M.Slots[3].Address, 0x80u);
    EXPECT_EQ(M.Port80Watch & 7, 6u) << "its kinds back";
    return 0;
  });
}

// With every slot GDB's, a breakpoint at the return address of the function the
// machine stands at the start of (GDB's own for next over a call, or finish)
// takes no slot: the continue goes by single steps until EIP gets there, and the
// stop is GDB's breakpoint. One elsewhere is refused.
TEST(GdbBridgeSlots, ABreakpointBeyondTheSlotsAtAReturnAddressIsReachedBySteps) {
  GdbBridgeBed Bed;
  StopAtOnce(Bed);
  const uint32_t Eip = 0xFFFD1234, Return = Eip + 6;
  Bed.Agent.With([&](FakeMachine &M) {
    for (int Byte = 0; Byte < 4; Byte++)
      M.Write8(M.Registers[7] + Byte, (uint8_t)(Return >> (8 * Byte)));
    return 0;
  });
  std::vector<std::string> Got =
      Replies(Bed, {"qSupported:swbreak+;hwbreak+", "Z1,fffd1000,1", "Z1,fffd2000,1",
                    "Z1,fffd3000,1", "Z2,4000,4", "Z1,fffd9000,1",
                    "Z1," + HexText(Return).substr(2) + ",1", "c", MonitorSlots()});
  ASSERT_EQ(Got.size(), 9u);
  Got.erase(Got.begin());
  EXPECT_EQ(Got[4].substr(0, 5), "E.01.") << "not where a step gets";
  EXPECT_EQ(Got[5], "OK");
  EXPECT_EQ(Got[6].substr(0, 3), "T05");
  EXPECT_NE(Got[6].find("08:" + GdbHexEncode((const uint8_t[]){0x3A, 0x12, 0xFD, 0xFF}, 4) +
                        ";04:e08f0000;05:f08f0000;hwbreak:;"),
            std::string::npos)
      << Got[6];
  EXPECT_NE(Text(Got[7]).find("no slot: GDB's breakpoint at 0xFFFD123A, reached by single steps"),
            std::string::npos)
      << Text(Got[7]);
  EXPECT_EQ(Bed.Agent.With([](FakeMachine &M) { return M.Registers[10]; }), Return);
}

// With all four slots GDB's (the port-80 watch has given up slot 3), GDB's next
// as a range step and its stepi still go, as single steps that need no slot: the
// stops are steps, not breakpoints, and the slots stay as GDB left them.
TEST(GdbBridgeSlots, StepsGoOnWithEverySlotTaken) {
  GdbBridgeBed Bed;
  Bed.Agent.With([](FakeMachine &M) {
    M.ArmPort80Watch();
    return 0;
  });
  StopAtOnce(Bed);
  const std::vector<std::string> Got = Replies(
      Bed, {"qSupported:swbreak+;hwbreak+", "Z1,fffd1000,1", "Z1,fffd2000,1", "Z1,fffd3000,1",
            "Z2,4000,4", "vCont;rfffd1234,fffd1238:1", "vCont;s:1", MonitorSlots()});
  ASSERT_GE(Got.size(), 8u);
  std::vector<std::string> Stops;
  for (const std::string &Reply : Got)
    if (Reply[0] == 'T') Stops.push_back(Reply);
  ASSERT_EQ(Stops.size(), 2u);
  EXPECT_EQ(Stops[0], "T0508:" + GdbHexEncode((const uint8_t[]){0x38, 0x12, 0xFD, 0xFF}, 4) +
                          ";04:e08f0000;05:f08f0000;");
  EXPECT_EQ(Stops[1].substr(0, 14),
            "T0508:" + GdbHexEncode((const uint8_t[]){0x39, 0x12, 0xFD, 0xFF}, 4));
  EXPECT_NE(ConsoleOf(Got).find("the port-80 watch gives up slot 3"), std::string::npos)
      << ConsoleOf(Got);
  EXPECT_EQ(Text(Got.back()),
            "slot 0 (DR0): GDB's breakpoint at 0xFFFD1000\n"
            "slot 1 (DR1): GDB's breakpoint at 0xFFFD2000\n"
            "slot 2 (DR2): GDB's breakpoint at 0xFFFD3000\n"
            "slot 3 (DR3): GDB's write watchpoint at 0x00004000, 4 bytes\n"
            "the port-80 watch has given slot 3 to GDB until a slot is free again\n");
  Bed.Agent.With([](FakeMachine &M) {
    EXPECT_EQ(M.Registers[9] & 0x100, 0u) << "the trap flag left set";
    return 0;
  });
}

// A range step goes on while EIP stays in the range, in one reply.
TEST(GdbBridgeSlots, ARangeStepStepsUntilEipLeavesTheRange) {
  GdbBridgeBed Bed;
  StopAtOnce(Bed);
  const std::vector<std::string> Got =
      Replies(Bed, {"vCont?", "vCont;rfffd1234,fffd1238:1;c", "vCont;s:1", "vCont;t"});
  ASSERT_EQ(Got.size(), 4u);
  EXPECT_EQ(Got[0], "vCont;c;C;s;S;r");
  EXPECT_EQ(StopsAndErrors({Got[1], Got[2]}), (std::vector<std::string>{"T05", "T05"}));
  EXPECT_NE(Got[1].find("08:" + GdbHexEncode((const uint8_t[]){0x38, 0x12, 0xFD, 0xFF}, 4)),
            std::string::npos)
      << Got[1];
  EXPECT_EQ(Got[3], "") << "vCont;t is not served";
  EXPECT_EQ(Bed.Agent.With([](FakeMachine &M) { return M.Registers[10]; }), 0xFFFD1239u);
}

}  // namespace
}  // namespace peihost

namespace peihost {
namespace {

// Only a slot that holds one of GDB's points is told as GDB's breakpoint or
// watchpoint (with hwbreak offered): any other stop is a plain signal, so that GDB
// looks for no point of its own. GDB has a breakpoint at 0xFFFD1000 (slot 1, the
// console's breakpoint holds slot 0) and a write watchpoint at 0x4002 (slot 2).
TEST(GdbBridgeSlots, OnlyGdbsOwnPointsAreToldAsItsBreakpointsAndWatchpoints) {
  struct Case {
    const char *Stop;
    uint32_t Vector, Dr6, Eip;  // EIP as the agent leaves it
    std::string Reply;          // what follows the registers of the stop reply
    const char *Signal = "T05";
  };
  const std::vector<Case> Cases = {
      {"GDB's breakpoint", 1, 0x2, 0xFFFD1001, "hwbreak:;"},
      {"GDB's watchpoint", 1, 0x4, 0xFFFD1240, "watch:4002;"},
      {"the console's breakpoint", 1, 0x1, 0xFFFD5001, ""},
      {"the port-80 watch", 1, 0x8, 0xFFFD1240, ""},
      {"the agent's INT3, DR6 still showing GDB's hit", 3, 0x2, 0xFFFD1240, ""},
      {"a page fault, DR6 still showing GDB's watch", 14, 0x4, 0xFFFD1240, "", "T0b"},
      {"an NMI", 2, 0x2, 0xFFFD1240, "", "T02"},
  };
  for (const Case &C : Cases) {
    GdbBridgeBed Bed;
    Bed.Agent.With([](FakeMachine &M) {
      M.ArmPort80Watch();
      M.Slots[0] = {0xFFFD5000, true, true, 0, 0};
      M.Dr[0] = 0xFFFD5000;
      M.Dr7 |= 3u;
      return 0;
    });
    Bed.Agent.OnContinue([&](FakeMachine &M) -> std::optional<uint32_t> {
      M.Dr6 = C.Dr6;
      M.Registers[10] = C.Eip;
      M.Vector = C.Vector;
      return C.Vector;
    });
    const std::vector<std::string> Got =
        Replies(Bed, {"qSupported:swbreak+;hwbreak+", "Z1,fffd1000,1", "Z2,4002,2", "c"});
    ASSERT_EQ(Got.size(), 4u) << C.Stop;
    const std::string &Stop = Got[3];
    EXPECT_EQ(Stop.substr(0, 3), C.Signal) << C.Stop << ": " << Stop;
    const size_t Registers = Stop.find(";05:");
    ASSERT_NE(Registers, std::string::npos) << Stop;
    EXPECT_EQ(Stop.substr(Registers + 13), C.Reply) << C.Stop << ": " << Stop;
  }
}

// The agent's table of the slots is read at most once a stop, and again once the
// machine has run: the bridge made at the first stop, GDB's monitor slots, points
// and continue cost one read there; the next stop's change of GDB's set one; a set
// back as it was at the last resume none; and monitor slots after a stop where
// nothing changed shows the breakpoint the console set while the machine ran.
TEST(GdbBridgeSlots, TheSlotsTableIsReadOnceAStopAndAgainAfterTheMachineRan) {
  GdbBridgeBed Bed;
  int Continues = 0;
  Bed.Agent.OnContinue([&](FakeMachine &M) -> std::optional<uint32_t> {
    if (++Continues == 4) M.Slots[3] = {0xFFFD5000, true, true, 0, 0};
    M.Dr6 = 0;
    return 3;
  });
  const std::string Z1 = "Z1,fffd1000,1", Z2 = "Z1,fffd2000,1";
  const std::string Out1 = "z" + Z1.substr(1), Out2 = "z" + Z2.substr(1);
  const std::vector<std::string> Got =
      Replies(Bed, {MonitorSlots(), Z1, Z2, MonitorSlots(), "c", Out1, Out2, Z2, "c",  //
                    Out2, Z2, "c",                                                     //
                    MonitorSlots(), "c",                                               //
                    MonitorSlots()});
  ASSERT_EQ(Got.size(), 15u);
  EXPECT_NE(Text(Got[14]).find("slot 3 (DR3): not set by this bridge"), std::string::npos)
      << "the console's breakpoint, set while the machine ran:\n"
      << Text(Got[14]);
  Bed.Agent.With([](FakeMachine &M) {
    EXPECT_FALSE(M.Slots[0].Valid) << "GDB took its first breakpoint out";
    return 0;
  });
  const uint32_t Table = Bed.Agent.With([](FakeMachine &M) { return M.IdtBase; }) -
                         DEBUG_AGENT_IDT_OFFSET + offsetof(DEBUG_AGENT_CONTEXT, Breakpoints);
  std::vector<int> ReadsAStop = {0};
  for (const RemoteMessage &Request : Bed.Line.Requests) {
    if (Request.Command() == REMOTE_CONTINUE) ReadsAStop.push_back(0);
    if (Request.Command() == REMOTE_READ_MEMORY && BytesGet64(Request.Data.data()) == Table)
      ReadsAStop.back()++;
  }
  ASSERT_EQ(ReadsAStop.size(), 5u);
  EXPECT_EQ(std::vector<int>(ReadsAStop.begin(), ReadsAStop.end() - 1),
            (std::vector<int>{1, 1, 0, 1}))
      << "the last stop's reads are those of the session's end";
}

}  // namespace
}  // namespace peihost
