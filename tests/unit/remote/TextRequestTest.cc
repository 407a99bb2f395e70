// Command 31: keyword matching, every keyword's reply, the SMC requests against
// the simulated controller, and reset! with a command left for the next start-up.
#include <gtest/gtest.h>

#include <cstring>

#include "DebugAgentHook.h"
#include "agent/core/DebugAgent.h"
#include "console/output/RomBanner.h"
#include "platform/chipset/ChipsetPower.h"
#include "platform/chipset/Cmos.h"
#include "platform/chipset/Smc.h"
#include "sim/Terminal.h"
#include "tests/unit/remote/RemoteBed.h"
#include "tests/unit/remote/Requests.h"

namespace remote_test {
namespace {

// Each test puts a keyword at the start of the 90-byte block, with binary arguments straight after
// its "!", and reads the answer from a block of the same size. An accepted request gets "OK!" with
// any fields packed from byte 3, a refused one gets "NO!", and an unknown keyword gets zeros.
// Besides the reply, the tests look at what the request changed: saved debug registers, breakpoint
// slots, CMOS and writes to the reset port. RemoteBed holds the machine and the agent's state, so
// several requests to one bed build on each other.
const std::string OK("OK!\0", 4);
// The length 4 is given because the NUL belongs to the expected text; without it the string would
// end after the "!".
const std::string NO("NO!\0", 4);
// What a keyword that is not recognised gets, as distinct from a known one that is refused with
// NO.
const Bytes Zeros(REMOTE_TEXT_REQUEST_BYTES, 0);

// The reply block of a text request that was answered.
Packet AskText(RemoteBed &Bed, const Request &R) {
  // 98 is the 8 header bytes and the whole 90-byte block, however little of it the answer fills.
  Packet P = Bed.Ask(R);
  EXPECT_EQ(P.Header.PacketLength, 98);
  EXPECT_EQ(P.Data.size(), REMOTE_TEXT_REQUEST_BYTES);
  return P;
}

uint16_t Half(const Packet &P, size_t Offset) {
  return (uint16_t)(P.Data[Offset] | P.Data[Offset + 1] << 8);
}

// Offset counts bytes, unlike Packet::Word, whose index counts whole words: Word(P, 7) reads bytes
// 7 to 10. The copy is needed because the fields lie at odd offsets.
uint32_t Word(const Packet &P, size_t Offset) {
  uint32_t Value;
  std::memcpy(&Value, &P.Data[Offset], 4);
  return Value;
}

TEST(RemoteText, KeywordsMatchOnlyInFull) {
  RemoteBed Bed;
  for (const char *Text : {"cpuidx", "bootlog", "reset", "", "BOOTLOG!", " bootlog!"}) {
    EXPECT_EQ(AskText(Bed, TextRequest(Text)).Data, Zeros) << Text;
  }
  // Only the start of the block has to match, so text after the "!" does no harm.
  Packet Boot = AskText(Bed, TextRequest("bootlog!and more text"));
  EXPECT_EQ(Boot.Text(0, 3), "OK!");
  EXPECT_EQ(Word(Boot, 7), 4096u);
}

TEST(RemoteText, BootLogSaysWhereTheRingIs) {
  RemoteBed Bed;
  Bed.Context().OutputLogIndex = 0x123;
  Packet P = AskText(Bed, TextRequest("bootlog!"));
  EXPECT_EQ(P.Text(0, 3), "OK!");
  EXPECT_EQ(Word(P, 3), (uint32_t)(uintptr_t)Bed.Context().OutputLog);
  EXPECT_EQ(Word(P, 7), 4096u);
  EXPECT_EQ(Word(P, 11), 0x123u);
  // Three letters and three u32 fields end at byte 15, and the remaining 75 of the 90 bytes must
  // be zero.
  EXPECT_EQ(Bytes(P.Data.begin() + 15, P.Data.end()), Bytes(75, 0));
}

TEST(RemoteText, CpuidLeaf) {
  RemoteBed Bed;
  Bed.M.Cpuid[0x4000000A] = {0x11223344, 0x55667788, 0x99AABBCC, 0xDDEEFF00};
  // The leaf number sits at byte 6, directly after the six characters of the keyword.
  Packet P = AskText(Bed, TextRequestWord("cpuid!", 6, 0x4000000A));
  EXPECT_EQ(P.Text(0, 3), "OK!");
  EXPECT_EQ(Word(P, 3), 0x11223344u);
  EXPECT_EQ(Word(P, 7), 0x55667788u);
  EXPECT_EQ(Word(P, 11), 0x99AABBCCu);
  EXPECT_EQ(Word(P, 15), 0xDDEEFF00u);
}

TEST(RemoteText, StubInfoIa32Layout) {
  RemoteBed Bed;
  EFI_SYSTEM_CONTEXT_IA32 &S = Bed.Saved();
  S.Cr0 = 0x60000011;
  S.Cr3 = 0x00C03000;
  S.Cr4 = 0x00000208;
  // In the IA32 record the limit is the upper half of the first word and the base is the second
  // word. The reply turns them round: base at 23, limit 0x010F at 27.
  S.Idtr[0] = 0x010F0000;
  S.Idtr[1] = 0x00812270;
  S.Gdtr[0] = 0x001F0000;
  S.Gdtr[1] = 0xFFFFFF40;
  // Only "IA" of "IA32" is looked at.
  for (const char *Name : {"stubinfo!IA32", "stubinfo!IA64"}) {
    SCOPED_TRACE(Name);
    Packet P = AskText(Bed, TextRequest(Name));
    EXPECT_EQ(P.Text(0, 3), "OK!");
    EXPECT_EQ(Word(P, 3), (uint32_t)(uintptr_t)&S);
    EXPECT_EQ(Word(P, 7), 0x60000011u);
    EXPECT_EQ(Word(P, 11), 0u);
    EXPECT_EQ(Word(P, 15), 0x00C03000u);
    EXPECT_EQ(Word(P, 19), 0x00000208u);
    EXPECT_EQ(Word(P, 23), 0x00812270u);
    EXPECT_EQ(Half(P, 27), 0x010F);
    EXPECT_EQ(Word(P, 29), 0xFFFFFF40u);
    EXPECT_EQ(Half(P, 33), 0x001F);
    // The last field is the two-byte limit at 33, so 55 zero bytes remain.
    EXPECT_EQ(Bytes(P.Data.begin() + 35, P.Data.end()), Bytes(55, 0));
  }
  EXPECT_EQ(AskText(Bed, TextRequest("stubinfo!ARM")).Data,
            Bytes(Data().Text(NO).Raw(Bytes(86, 0))));
  // The X64 offsets reach past an IA32 record.
  EXPECT_EQ(AskText(Bed, TextRequest("stubinfo!X64")).Text(0, 4), NO);
}

TEST(RemoteText, StubInfoX64Layout) {
  RemoteBed Bed;
  EFI_SYSTEM_CONTEXT_X64 &S = Bed.UseX64Record();
  S.Cr0 = 0x80050033;
  S.Cr3 = 0x1000;
  S.Cr4 = 0x6F8;
  S.Cr8 = 0xF;
  S.Ds = 0x30;
  S.Es = 0x31;
  S.Ss = 0x32;
  // Here the limit is in the low bits of the first element, not in the upper half as in the IA32
  // record. The reply again gives the base first, at 57, then the limit at 65.
  S.Idtr[0] = 0x0FFF;
  S.Idtr[1] = 0xFFFFF80000001000ull;
  S.Gdtr[0] = 0x7F;
  S.Gdtr[1] = 0xFFFFF80000002000ull;
  Packet P = AskText(Bed, TextRequest("stubinfo!X64"));
  EXPECT_EQ(P.Text(0, 3), "OK!");
  EXPECT_EQ(P.Quad(3), (uint64_t)(uintptr_t)&S);
  EXPECT_EQ(P.Quad(11), 0x80050033u);
  EXPECT_EQ(P.Quad(27), 0x1000u);
  EXPECT_EQ(P.Quad(35), 0x6F8u);
  EXPECT_EQ(P.Quad(43), 0xFu);
  // The selectors take two bytes each, so the quad after them starts at 57.
  EXPECT_EQ(Half(P, 51), 0x30);
  EXPECT_EQ(Half(P, 53), 0x31);
  EXPECT_EQ(Half(P, 55), 0x32);
  EXPECT_EQ(P.Quad(57), 0xFFFFF80000001000ull);
  EXPECT_EQ(Half(P, 65), 0x0FFF);
  EXPECT_EQ(P.Quad(67), 0xFFFFF80000002000ull);
  EXPECT_EQ(Half(P, 75), 0x7F);
}

TEST(RemoteText, RomInfoPointsAtTheBanner) {
  RemoteBed Bed;
  Packet P = AskText(Bed, TextRequest("rominfo!"));
  EXPECT_EQ(P.Text(0, 3), "OK!");
  EXPECT_EQ(Word(P, 3), (uint32_t)(uintptr_t)RomVersionBanner);
  // The length leaves out the banner's NUL.
  EXPECT_EQ(Word(P, 7), std::strlen(RomVersionBanner));
  EXPECT_EQ(P.Data[11], 0);
}

// "watchpoint!" has 11 characters, so the control byte is at 11 and the address at 12. The control
// byte's low four bits are the length less one, the next three the type, and bit 7 asks for
// removal: 0x13 is type 1 over 4 bytes, 0x31 type 3 over 2 bytes.
Request WatchRequest(uint8_t Control, uint32_t Address) {
  Request R = TextRequestWord("watchpoint!", 12, Address);
  R.Data[11] = Control;
  return R;
}

TEST(RemoteText, WatchpointsInTheHardwareSlots) {
  RemoteBed Bed;
  // Write, 4 bytes: DR7 R/W 01, LEN 11 in slot 0's field, both enables.
  EXPECT_EQ(AskText(Bed, WatchRequest(0x13, 0x00300010)).Text(0, 4), OK);
  EXPECT_EQ(Bed.Saved().Dr0, 0x00300010u);
  EXPECT_EQ(Bed.Saved().Dr7, 0x000D0003u);
  const BREAKPOINT_SLOT &Slot = Bed.Context().Breakpoints[0];
  EXPECT_EQ(Slot.Type, BREAKPOINT_TYPE_WRITE);
  EXPECT_EQ(Slot.Length, 3u);
  EXPECT_EQ(Slot.Enabled, 1);
  // Read or write, 2 bytes, in the next slot.
  EXPECT_EQ(AskText(Bed, WatchRequest(0x31, 0x00300020)).Text(0, 4), OK);
  // Slot 1's field is bits 20 to 23, and 0x7 there is LEN 01 and R/W 11.
  EXPECT_EQ(Bed.Saved().Dr7 >> 20 & 0xF, 0x7u);
  // Removal matches address, type and length.
  EXPECT_EQ(AskText(Bed, WatchRequest(0x80 | 0x11, 0x00300010)).Text(0, 4), NO);
  EXPECT_EQ(AskText(Bed, WatchRequest(0x80 | 0x13, 0x00300010)).Text(0, 4), OK);
  EXPECT_EQ(Bed.Context().Breakpoints[0].Valid, 0);
  EXPECT_EQ(Bed.Saved().Dr7 & 0x3, 0u);
  // Types and lengths without a DR7 code.
  for (uint8_t Control : {0x43, 0x74, 0x1F}) {
    EXPECT_EQ(AskText(Bed, WatchRequest(Control, 0x00300030)).Text(0, 4), NO) << (int)Control;
  }
  EXPECT_EQ(Bed.Context().Breakpoints[0].Valid, 0);
  // A full table.
  for (uint32_t Address : {0x40u, 0x50u, 0x60u}) {
    EXPECT_EQ(AskText(Bed, WatchRequest(0x13, Address)).Text(0, 4), OK);
  }
  EXPECT_EQ(AskText(Bed, WatchRequest(0x13, 0x70)).Text(0, 4), NO);
}

// Turns the simulated controller on and gives it one key before each test; further keys are added
// with Key.
class RemoteTextSmc : public ::testing::Test {
 protected:
  void SetUp() override {
    Bed.M.SmcPresent = true;
    Key(SmcKeyFromText("#KEY"), 4, SmcKeyFromText("ui32"), 0x90);
  }
  void Key(uint32_t Name, size_t Size, uint32_t Type, uint8_t Attributes) {
    std::vector<uint8_t> Values(Size);
    for (size_t Index = 0; Index < Size; Index++) {
      // Counting from 0x80 keeps the bytes of the readable sizes nonzero, up to 0xF6 for 119
      // bytes, so data cannot pass for the block's zero fill.
      Values[Index] = (uint8_t)(0x80 + Index);
    }
    // A key of the same name is replaced, which lets a loop try one name with several sizes.
    Bed.M.SmcKeys[Name] = {Values, Type, Attributes};
  }
  Packet Ask(const char *Keyword, const char Name[5]) {
    // Both keywords used here have 11 characters, so the key's name always goes at byte 11.
    return AskText(Bed, TextRequestWord(Keyword, 11, SmcKeyFromText(Name)));
  }
  RemoteBed Bed;
};

TEST_F(RemoteTextSmc, KeyInfo) {
  Packet P = Ask("smckeyinfo!", "#KEY");
  EXPECT_EQ(P.Text(0, 3), "OK!");
  EXPECT_EQ(Word(P, 3), SmcKeyFromText("ui32"));
  EXPECT_EQ(P.Data[7], 4);
  EXPECT_EQ(P.Data[8], 0x90);
  // In T the characters stand in reverse order: the key's first is its top byte.
  Request R = TextRequest("smckeyinfo!YEK#");
  EXPECT_EQ(AskText(Bed, R).Text(0, 3), "OK!");
  EXPECT_EQ(Ask("smckeyinfo!", "NONE").Data, Bytes(Data().Text(NO).Raw(Bytes(86, 0))));
}

TEST_F(RemoteTextSmc, KeyReadUpTo119Bytes) {
  struct Case {
    size_t Size;
    bool Ok;
  };
  // 86 is what the block holds after "OK!" and the size byte. Keys of 87 to 119 bytes are still
  // answered, with the data cut; from 120 on the answer is NO.
  for (const Case &C : std::vector<Case>{
           {0, true}, {4, true}, {86, true}, {87, true}, {119, true}, {120, false}, {255, false}}) {
    SCOPED_TRACE(C.Size);
    Key(SmcKeyFromText("LONG"), C.Size, SmcKeyFromText("ch8*"), 0);
    Packet P = Ask("smckeyread!", "LONG");
    if (!C.Ok) {
      EXPECT_EQ(P.Data, Bytes(Data().Text(NO).Raw(Bytes(86, 0))));
      continue;
    }
    EXPECT_EQ(P.Text(0, 3), "OK!");
    EXPECT_EQ(P.Data[3], C.Size) << "the key's size, also past what the block holds";
    size_t Shown = std::min<size_t>(C.Size, REMOTE_TEXT_SMC_DATA_MAX);
    for (size_t Index = 0; Index < 86; Index++) {
      EXPECT_EQ(P.Data[4 + Index], Index < Shown ? 0x80 + Index : 0) << Index;
    }
  }
}

TEST_F(RemoteTextSmc, NothingAnswersOnQ35) {
  Bed.M.SmcPresent = false;
  Bed.M.PmTimerReadNanoseconds = 50'000;  // the SMC's waits run out sooner
  EXPECT_EQ(Ask("smckeyinfo!", "#KEY").Text(0, 4), NO);
  EXPECT_EQ(Ask("smckeyread!", "#KEY").Text(0, 4), NO);
}

// Handed to the hook as what comes next; it returns at once so that the run ends and the test can
// look at CMOS.
EFI_STATUS EFIAPI NextCore(CORE_START_RECORD *) { return 0; }

// reset! leaves 'd', 'o', 'p' or 'r' in CMOS register 0xAC and resets; the next
// start-up takes it as the host's command. 0xAC lies in the upper bank, which q35
// does not have: there the command is lost with the write.
TEST(RemoteText, ResetLeavesACommandForTheNextStartUp) {
  for (bool UpperBank : {true, false}) {
    SCOPED_TRACE(UpperBank ? "upper CMOS bank" : "q35");
    RemoteBed Bed;
    Bed.M.CmosUpperBankPresent = UpperBank;
    Session S = Bed.Serve(TextRequest("reset!o"));
    ASSERT_EQ(S.Out.Packets.size(), 1u);
    EXPECT_EQ(S.Out.Packets[0].Text(0, 4), OK);
    EXPECT_EQ(S.Run.End, sim::RunEnd::Reset);
    EXPECT_EQ(Bed.M.PortWrites(RESET_CONTROL_PORT),
              (std::vector<sim::PortAccess>{{RESET_CONTROL_PORT, 1, true, 2},
                                            {RESET_CONTROL_PORT, 1, true, 6}}));
    EXPECT_EQ(Bed.M.Cmos[CMOS_HOST_COMMAND], UpperBank ? 'o' : 0);

    // The next start-up, with a terminal that sends no command of its own.
    sim::Terminal Far(Bed.M);
    CORE_START_RECORD Record = {};
    // This runs on the same machine, so what the first run left in CMOS is still there, as after a
    // reset.
    Bed.M.Run([&] { DebugAgentHook(DEBUG_AGENT_HOOK_START, &Record, NextCore); });
    EXPECT_EQ(Bed.M.Cmos[CMOS_HOST_COMMAND_KEPT], UpperBank ? 'o' : 0);
    // The command is moved, not copied, so a later start-up does not find it again.
    EXPECT_EQ(Bed.M.Cmos[CMOS_HOST_COMMAND], 0);
  }
}

TEST(RemoteText, ResetCommands) {
  struct Case {
    bool Unlocked;
    char Command;
    bool Ok;
    uint8_t ResetType;  // 0: none
    uint8_t Cmos;
  };
  // The letters d, p and r are stored and reset with 6, while h resets with 0x0E and stores
  // nothing. An unknown letter, or any letter on a locked target, must leave both CMOS and the
  // reset port alone.
  for (const Case &C : std::vector<Case>{{true, 'd', true, 6, 'd'},
                                         {true, 'p', true, 6, 'p'},
                                         {true, 'r', true, 6, 'r'},
                                         {true, 'h', true, 0x0E, 0},
                                         {true, 'x', false, 0, 0},
                                         {true, '\0', false, 0, 0},
                                         {false, 'h', false, 0, 0},
                                         {false, 'o', false, 0, 0}}) {
    SCOPED_TRACE(std::string(1, C.Command) + (C.Unlocked ? " unlocked" : " locked"));
    RemoteBed Bed(C.Unlocked);
    Bed.M.CmosUpperBankPresent = true;
    // With '\0' the block is the same as for a bare "reset!", since the rest of it is zero anyway.
    Session S = Bed.Serve(TextRequest(std::string("reset!") + C.Command));
    ASSERT_EQ(S.Out.Packets.size(), 1u);
    EXPECT_EQ(S.Out.Packets[0].Text(0, 4), C.Ok ? OK : NO);
    // Stays empty for a refused command, so the comparison below also proves that the port was not
    // written.
    std::vector<sim::PortAccess> Resets;
    if (C.ResetType != 0) {
      Resets = {{RESET_CONTROL_PORT, 1, true, 2}, {RESET_CONTROL_PORT, 1, true, C.ResetType}};
    }
    EXPECT_EQ(Bed.M.PortWrites(RESET_CONTROL_PORT), Resets);
    EXPECT_EQ(Bed.M.Cmos[CMOS_HOST_COMMAND], C.Cmos);
  }
}

// Nothing is done before the end byte: a request cut short answers nothing, resets
// nothing, writes no CMOS and sets no watchpoint.
TEST(RemoteText, RequestCutShortDoesNothing) {
  RemoteBed Bed;
  Bed.M.CmosUpperBankPresent = true;
  for (const Request &R : {TextRequest("reset!o"), WatchRequest(0x13, 0x1000)}) {
    std::string Whole = Framed(R);
    for (const std::string &Cut :
         {Whole.substr(0, Whole.size() - 1) + "x", Whole.substr(0, Whole.size() - 20)}) {
      Session S = Bed.Serve(Cut);
      EXPECT_TRUE(S.Out.Packets.empty());
      EXPECT_EQ(S.Run.End, sim::RunEnd::Returned);
    }
  }
  // One bed serves all four cut requests, so these checks cover them together.
  EXPECT_EQ(Bed.M.Cmos[CMOS_HOST_COMMAND], 0);
  EXPECT_EQ(Bed.Context().Breakpoints[0].Valid, 0);
}

}  // namespace
}  // namespace remote_test
