// Every request that changes the machine, with debug access and without: locked,
// each is refused with its own status (or "NO!"), changes nothing, and the line
// stays in step for the next request.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "platform/chipset/ChipsetPower.h"
#include "platform/chipset/Cmos.h"
#include "tests/unit/remote/RemoteBed.h"
#include "tests/unit/remote/Requests.h"

namespace remote_test {
namespace {

constexpr uint32_t RAM_BASE = 0x00200000;
constexpr uint16_t TEST_PORT = 0x510;

// One row per request: the probe in Changed must give false on a fresh bed, because the test
// compares its result directly with whether debug access was granted.
struct Change {
  const char *Name;
  Request Ask;
  uint32_t Refusal;  // status word, or 0 for a text request ("NO!")
  // TRUE when the machine shows the request's effect.
  std::function<bool(RemoteBed &, uint8_t *Ram)> Changed;
};

bool SavedEaxChanged(RemoteBed &Bed, uint8_t *) { return Bed.Saved().Eax == 0x11111111; }

std::vector<Change> Changes() {
  Bytes General;
  // The general group takes 16 dwords, 64 bytes in all. Every one has the same value, so looking
  // at Eax alone is enough to tell that the write was stored.
  for (int Index = 0; Index < 16; Index++) {
    General = Data().Raw(General).U32(0x11111111);
  }
  Request Watch = TextRequest("watchpoint!");
  // The text fills indexes 0 to 10, so these two bytes land right behind the exclamation mark. The
  // request's data must already be at least 13 bytes long here.
  Watch.Data[11] = 0x13;
  Watch.Data[12] = 0x40;
  Request Reset = TextRequest("reset!o");
  return {
      {"WriteRegisters", WriteRegisters(REMOTE_GROUP_IA32_GENERAL, General), 4, SavedEaxChanged},
      {"WriteMemory", WriteMemory(RAM_BASE, {9, 9}), 4,
       [](RemoteBed &, uint8_t *Ram) { return Ram[0] == 9; }},
      {"WriteMemoryEx", WriteMemory(RAM_BASE, {9, 9}, true), 4,
       [](RemoteBed &, uint8_t *Ram) { return Ram[0] == 9; }},
      {"SetBreakpoint", SetBreakpoint(0x1000), 100,
       [](RemoteBed &Bed, uint8_t *) { return Bed.Context().Breakpoints[0].Valid == 1; }},
      {"ReadPort", ReadPort(TEST_PORT, 1), 4,
       [](RemoteBed &Bed, uint8_t *) { return !Bed.M.PortReads(TEST_PORT).empty(); }},
      {"WritePort", WritePort(TEST_PORT, 2, 0x1234), 4,
       [](RemoteBed &Bed, uint8_t *) { return !Bed.M.PortWrites(TEST_PORT).empty(); }},
      {"WriteMsr", WriteMsr(0x2FF, 6), 4,
       [](RemoteBed &Bed, uint8_t *) { return Bed.M.Msrs[0x2FF] == 6; }},
      {"Reset", Command(REMOTE_RESET), 4,
       [](RemoteBed &Bed, uint8_t *) { return !Bed.M.PortWrites(RESET_CONTROL_PORT).empty(); }},
      {"watchpoint!", Watch, 0,
       [](RemoteBed &Bed, uint8_t *) { return Bed.Context().Breakpoints[0].Valid == 1; }},
      {"reset!", Reset, 0,
       [](RemoteBed &Bed, uint8_t *) { return !Bed.M.PortWrites(RESET_CONTROL_PORT).empty(); }},
  };
}

TEST(RemoteLocked, ChangingRequestsNeedDebugAccess) {
  for (bool Unlocked : {false, true}) {
    for (const Change &C : Changes()) {
      SCOPED_TRACE(std::string(C.Name) + (Unlocked ? " unlocked" : " locked"));
      // A new bed for each row and each lock state, so that a breakpoint, port log or RAM byte
      // left by one request cannot pass for the effect of the next.
      RemoteBed Bed(Unlocked);
      Bed.M.CmosUpperBankPresent = true;
      uint8_t *Ram = Bed.Ram(RAM_BASE, 16);
      // A known value other than 6, so only the request's own write can satisfy the WriteMsr
      // probe.
      Bed.M.Msrs[0x2FF] = 0;
      // Both requests are on the line before the agent runs. If a refusal left part of the first
      // unread, the second would not be found as a packet; sequence 0x99 identifies its reply.
      Session S = Bed.Serve(Framed(C.Ask) + Framed(Command(REMOTE_GET_VERSION, {}, 0x99)));
      ASSERT_GE(S.Out.Packets.size(), 1u);
      const Packet &Reply = S.Out.Packets[0];
      bool TextRequest = C.Ask.Command == REMOTE_TEXT_REQUEST;
      if (TextRequest) {
        // The explicit length of 4 keeps the closing NUL in the comparison; built from the literal
        // alone, the string would end after three characters.
        EXPECT_EQ(Reply.Text(0, 4), Unlocked ? std::string("OK!\0", 4) : std::string("NO!\0", 4));
      } else if (Unlocked) {
        EXPECT_EQ(Reply.Word(0), 0u);
      } else {
        // Length 12 is a reply with nothing behind its status word, so a refused ReadPort hands
        // back no value either.
        EXPECT_EQ(Reply.Header.PacketLength, 12);
        EXPECT_EQ(Reply.Word(0), C.Refusal);
      }
      EXPECT_EQ(C.Changed(Bed, Ram), Unlocked);
      // A reset that goes through ends the run before the second request is read. That is why only
      // one packet is demanded above, and why this end is accepted only with debug access.
      if (S.Run.End == sim::RunEnd::Reset) {
        EXPECT_TRUE(Unlocked);
        continue;
      }
      ASSERT_EQ(S.Out.Packets.size(), 2u) << "the next request is served";
      EXPECT_EQ(S.Out.Packets[1].Header.SequenceNumber, 0x99);
      EXPECT_TRUE(S.Keys.empty()) << Visible(S.Keys);
    }
  }
}

TEST(RemoteLocked, RemoveBreakpointIsRefusedWith101) {
  RemoteBed Bed(false);
  // The entry goes straight into the table, since a locked agent would refuse SetBreakpoint. The
  // address therefore does match, and the not-found status comes from the lock.
  Bed.Context().Breakpoints[0] = {0x1000, 1, 1, BREAKPOINT_TYPE_EXECUTE, 0};
  EXPECT_EQ(Bed.Ask(RemoveBreakpoint(0x1000)).Word(0), REMOTE_STATUS_BREAKPOINT_NOT_FOUND);
  EXPECT_EQ(Bed.Context().Breakpoints[0].Valid, 1);
}

// Reads stay open to a locked agent.
TEST(RemoteLocked, ReadsAreServed) {
  RemoteBed Bed(false);
  uint8_t *Ram = Bed.Ram(RAM_BASE, 16);
  Ram[0] = 0x42;
  Bed.M.Msrs[0x10] = 77;
  EXPECT_EQ(Bed.Ask(ReadMemory(RAM_BASE, 1)).Data, Bytes(Data().U32(0).U8(0x42)));
  // Quad takes a byte offset while Word takes a dword index: Quad(4) is the value right behind the
  // status.
  EXPECT_EQ(Bed.Ask(ReadMsr(0x10)).Quad(4), 77u);
  EXPECT_EQ(Bed.Ask(ReadRegisters(REMOTE_GROUP_IA32_GENERAL)).Word(0), REMOTE_STATUS_DONE);
  EXPECT_EQ(Bed.Ask(TextRequest("bootlog!")).Text(0, 3), "OK!");
}

}  // namespace
}  // namespace remote_test
