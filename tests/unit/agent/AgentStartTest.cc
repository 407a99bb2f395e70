// The agent's start-up on the simulated q35: the block, the IDT, the unlock
// marker, the feature flags, the host handshake, the move to permanent memory and
// the hook's other codes.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "agent/core/DebugAgent.h"
#include "agent/entry/ExceptionStubs.h"
#include "agent/transport/SerialTransport.h"
#include "platform/Processor.h"
#include "platform/chipset/Smc.h"
#include "tests/unit/agent/AgentBed.h"

namespace {

using agent_test::AgentBed;
using agent_test::Fakes;

// Copies raw memory into a vector so that a failed comparison prints both sides byte by byte.
std::vector<uint8_t> Bytes(const void *Address, size_t Size) {
  const uint8_t *First = static_cast<const uint8_t *>(Address);
  return std::vector<uint8_t>(First, First + Size);
}

TEST(AgentStart, BuildsTheBlockAndItsIdtAndRunsTheCoreAsItsCallee) {
  AgentBed Bed;
  DEBUG_AGENT_CONTEXT *Seen = nullptr;
  // The block is checked inside the callback because it lives in the start-up frame and is gone
  // once Start returns.
  const EFI_STATUS Status = Bed.Start([&](DEBUG_AGENT_CONTEXT *Context) {
    Seen = Context;
    auto *Block = DebugAgentBlockOf(Context);
    EXPECT_EQ(Context->Signature, 0x21514756u);
    EXPECT_EQ(Context->HeaderValue, 12u);
    EXPECT_EQ(Context->DebugAccessAllowed, 1);
    EXPECT_EQ(Context->TerminalPresent, 1);
    EXPECT_EQ(Context->MarkerMode, 0);
    EXPECT_EQ(Context->DebugFeatureFlags, DEBUG_FEATURE_DEFAULT) << "q35's bridge";
    EXPECT_EQ(Bed.M.IdtBase, (uint32_t)(uintptr_t)Context + 0x1270);
    // 34 gates of 8 bytes, less one: 272 - 1 = 0x10F. The last gate is vector 0x21, the service
    // interrupt.
    EXPECT_EQ(Bed.M.IdtLimit, 0x10F);
    EXPECT_NE(Bed.M.Cr4 & 0x8, 0u) << "CR4.DE for I/O breakpoints";
    const uint32_t Stubs = (uint32_t)(uintptr_t)ExceptionEntryStubs;
    for (uint32_t Vector = 0; Vector < 34; Vector++) {
      // The entry stubs must stay exactly 9 bytes apart, as handlers are found by arithmetic:
      // vector 3 enters at Stubs + 27. The gate splits that address into its low and high 16 bits
      // around selector 0x10 and type 0x8E, a present ring-0 32-bit interrupt gate.
      const uint32_t Handler = Stubs + 9 * Vector;
      const std::vector<uint8_t> Gate = {
          (uint8_t)Handler,         (uint8_t)(Handler >> 8), 0x10, 0x00, 0x00, 0x8E,
          (uint8_t)(Handler >> 16), (uint8_t)(Handler >> 24)};
      EXPECT_EQ(Bytes(&Block->Idt[Vector], 8), Gate) << "gate " << Vector;
    }
    EXPECT_EQ(Block->ExceptionRecord.SystemContext, nullptr);
    // The port-80 watch was armed first of all, through INT 0x21 function 12.
    ASSERT_FALSE(Bed.M.Exceptions.empty());
    EXPECT_EQ(Bed.M.Exceptions[0].Vector, 0x21u);
    EXPECT_EQ(Context->Port80Watch, PORT80_WATCH_PRINT);
    EXPECT_EQ(Context->Breakpoints[3].Address, 0x80u);
    EXPECT_EQ(Context->Breakpoints[3].Enabled, 1);
    EXPECT_EQ(Bed.M.Dr[3], 0x80u);
    // The mask keeps only slot 3's bits: 6 and 7 enable it, 28 and 29 hold the access type (2 is
    // I/O) and 30 and 31 the length (0 is one byte).
    EXPECT_EQ(Bed.M.Dr[7] & 0xF00000C0u, 0x200000C0u) << "L3, G3, I/O, one byte";
    // The early set-up ran before the terminal was looked for.
    EXPECT_TRUE(Bed.M.AcpiDecoded());
  });
  EXPECT_EQ(Status, 0x5A5A0001u);
  EXPECT_TRUE(Bed.CoreRan);
  EXPECT_NE(Seen, nullptr);
  EXPECT_NE(Bed.Record.SerialStartTime, 0u);
  EXPECT_LT(Bed.Record.SerialStartTime, Bed.Record.SerialEndTime);
  // Seen now points into a frame that has returned, so below it serves as an address only and must
  // not be dereferenced.
  EXPECT_EQ(Bed.Far->Queries, 1u);
  // The core returned: the block's frame is gone, and so is its IDT.
  EXPECT_NE(Bed.M.IdtBase, (uint32_t)(uintptr_t)Seen + 0x1270);
}

TEST(AgentStart, UnlockNeedsBothMarkerWords) {
  // -1 leaves the marker whole; 0 and 4 flip one bit in the first byte of each of its two 32-bit
  // words, so a check of one word alone would fail a round.
  for (int Changed : {-1, 0, 4}) {
    AgentBed Bed(sim::Terminal::PersonReply, true);
    if (Changed >= 0) {
      Bed.M.FlashTop[Changed] ^= 1;
    }
    // Neither 0 nor 1, so a callback that did not run cannot pass for an answer.
    uint8_t Allowed = 0xEE;
    Bed.Start([&](DEBUG_AGENT_CONTEXT *Context) { Allowed = Context->DebugAccessAllowed; });
    EXPECT_EQ(Allowed, Changed < 0 ? 1 : 0) << Changed;
  }
}

TEST(AgentStart, FeatureFlagDefaultFollowsTheBridge) {
  struct Case {
    uint32_t Identity;
    uint8_t Revision;
    uint32_t Flags;
  } Cases[] = {
      {0x29188086, 0x02, 0x20},  // q35's ICH9 bridge
      {0x9CC08086, 0x03, 0x60},
      {0xFFFFFFFF, 0x01, 0x60},
      {0x9CC08086, 0x00, 0x20},
  };
  for (const Case &C : Cases) {
    sim::Machine M;
    // Configuration space is little-endian: bytes 0 and 1 are the vendor, 2 and 3 the device, and
    // byte 8 the revision. The two 0x9CC0 rows differ in revision alone, which moves the default
    // from 0x60 to 0x20.
    std::memcpy(M.PciFunction(0, 31, 0), &C.Identity, 4);
    M.PciFunction(0, 31, 0)[8] = C.Revision;
    EXPECT_EQ(DebugFeatureFlagsDefault(), C.Flags) << std::hex << C.Identity;
  }
}

TEST(AgentStart, FeatureFlagsSwitchTheDebugInterfaceTheChipsetBitAndNack) {
  sim::Machine M;
  M.Cpuid[1][2] |= CPUID_1_ECX_SILICON_DEBUG;
  M.Msrs[MSR_DEBUG_INTERFACE] = 0x0000000500000000ull;
  // Only bit 0 of the chipset register accepts writes here, so the bit sticks when it is set.
  M.ChipsetRegisterWriteMask = 0x0001;
  M.SmcInstallPlatformKeys();
  ApplyDebugFeatureFlags(DEBUG_FEATURE_SILICON_DEBUG | DEBUG_FEATURE_CHIPSET_BIT |
                         DEBUG_FEATURE_SMC_NACK);
  EXPECT_EQ(M.Msrs[MSR_DEBUG_INTERFACE], 0x0000000500000001ull) << "upper half kept";
  EXPECT_EQ(M.ChipsetRegister & 1, 1);
  EXPECT_EQ(M.SmcKeys[SMC_KEY_NACK].Data, std::vector<uint8_t>{0x0A});
  EXPECT_TRUE(M.Breakpoints.empty());

  ApplyDebugFeatureFlags(0);
  EXPECT_EQ(M.Msrs[MSR_DEBUG_INTERFACE], 0x0000000500000000ull);
  EXPECT_EQ(M.ChipsetRegister & 1, 0);

  // A locked interface is left alone; a bit that does not stick breaks.
  M.Msrs[MSR_DEBUG_INTERFACE] = DEBUG_INTERFACE_LOCK;
  M.ChipsetRegisterWriteMask = 0;
  // The log is emptied so that the single entry expected below is this call's read of the locked
  // MSR; a write would make it two.
  M.MsrLog.clear();
  ApplyDebugFeatureFlags(DEBUG_FEATURE_SILICON_DEBUG | DEBUG_FEATURE_CHIPSET_BIT);
  EXPECT_EQ(M.MsrLog.size(), 1u) << "read only";
  // With a write mask of 0 the chipset bit reads back clear, and that mismatch raises the one
  // breakpoint.
  EXPECT_EQ(M.Breakpoints.size(), 1u);

  // A register that reads all ones is not there: nothing is written.
  M.AddMmioRegion({CHIPSET_REGISTER_ADDRESS & ~0xFFFu, 0x1000,
                   [](uint32_t, uint8_t) { return 0xFFFFFFFFu; }, nullptr});
  M.MmioLog.clear();
  ApplyDebugFeatureFlags(DEBUG_FEATURE_CHIPSET_BIT);
  ASSERT_EQ(M.MmioLog.size(), 1u);
  EXPECT_FALSE(M.MmioLog[0].Write);
}

TEST(AgentStart, WithoutATerminalTheLineIsLeftAloneAndCmosIsNotLookedAt) {
  AgentBed Bed("");
  // A command is waiting and the upper bank is there to be read, so only the lack of a terminal
  // can explain why 'o' survives and index port 0x72 is untouched.
  Bed.M.CmosUpperBankPresent = true;
  Bed.M.Cmos[0xAC] = 'o';
  uint8_t Present = 0xEE;
  Bed.Start([&](DEBUG_AGENT_CONTEXT *Context) { Present = Context->TerminalPresent; });
  EXPECT_EQ(Present, 0);
  EXPECT_EQ(Bed.M.Cmos[0xAC], 'o');
  EXPECT_TRUE(Bed.M.PortWrites(0x72).empty());
}

// One row of the handshake table: what the host has to say, by line or by CMOS, and the state it
// must leave behind.
struct HandshakeCase {
  const char *Name;
  const char *Reply;
  std::string Typed;     // after the identify query
  uint8_t CmosCommand;   // in 0xAC before the start (upper bank present)
  std::string Answer;    // what the agent sends after its query
  bool Breaks;           // INT 3 before the core runs
  uint8_t Cmos3D;        // afterwards
  uint32_t Port80Watch;  // afterwards, in the core
  uint8_t MarkerMode;
};

TEST(AgentStart, HostHandshake) {
  // In the CMOS override row the typed p would break, but the waiting 'o' wins: no INT 3, and 'o'
  // is what 0x3D keeps. Three p's make one INT 3 and two BELs, not three breaks. In "pdxp" the d
  // comes after the break, so it does not add 0x10 to the watch as a leading d does.
  const HandshakeCase Cases[] = {
      {"nothing sent", sim::Terminal::PersonReply, "", 0, "", false, 0, 0x02, 0},
      {"o is kept", sim::Terminal::PersonReply, "o", 0, "", false, 'o', 0x02, 0},
      {"r is kept", sim::Terminal::PersonReply, "r", 0, "", false, 'r', 0x02, 0},
      {"CMOS overrides", sim::Terminal::PersonReply, "p", 'o', "", false, 'o', 0x02, 0},
      {"break, two BELs", sim::Terminal::PersonReply, "ppp", 0, "\a\a", true, 0, 0x02, 0},
      {"break ends at another byte", sim::Terminal::PersonReply, "pdxp", 0, "\a", true, 0, 0x02, 0},
      {"phase", sim::Terminal::PersonReply, "d", 0, "", false, 0, 0x12, 0},
      {"CMOS d", sim::Terminal::PersonReply, "", 'd', "", false, 0, 0x12, 0},
      {"markers: no BEL", sim::Terminal::LogReaderReply, "pp", 0, "", true, 0, 0x02, 1},
      {"unknown", sim::Terminal::PersonReply, "x", 0, "", false, 0, 0x02, 0},
  };
  for (const HandshakeCase &C : Cases) {
    SCOPED_TRACE(C.Name);
    AgentBed Bed(C.Reply);
    Bed.M.CmosUpperBankPresent = true;
    Bed.M.Cmos[0xAC] = C.CmosCommand;
    if (!C.Typed.empty()) {
      // The bytes are sent in response to the identify query, so they arrive after the terminal
      // has been recognised and not before the agent listens.
      Bed.Far->When("\x1B[c", C.Typed);
    }
    size_t BreaksBeforeCore = 0;
    uint32_t Watch = 0;
    uint8_t Markers = 0xEE;
    Bed.Start([&](DEBUG_AGENT_CONTEXT *Context) {
      // Counted on entry to the core, which proves the break came before it.
      BreaksBeforeCore = Bed.M.Breakpoints.size();
      Watch = Context->Port80Watch;
      Markers = Context->MarkerMode;
    });
    EXPECT_EQ(Bed.Far->Received(), "\x1B[c" + C.Answer);
    EXPECT_EQ(BreaksBeforeCore, C.Breaks ? 1u : 0u);
    EXPECT_EQ(Bed.M.Cmos[0x3D], C.Cmos3D);
    EXPECT_EQ(Bed.M.Cmos[0xAC], 0) << "a pending command is used once";
    EXPECT_EQ(Watch, C.Port80Watch);
    EXPECT_EQ(Markers, C.MarkerMode);
    // MarkerMode is 0 or 1, so it doubles as the number of markers expected.
    EXPECT_EQ(Fakes().Markers.size(), C.MarkerMode) << "the start marker";
  }
}

TEST(AgentStart, SilentHostCostsAboutThreeHundredMilliseconds) {
  AgentBed Bed;
  uint64_t AtCore = 0;
  Bed.Start([&](DEBUG_AGENT_CONTEXT *) { ReadTimeStamp(&AtCore); });
  // Measured from SerialEndTime, so the search for the terminal is not included; time-stamp ticks
  // divided by ticks per microsecond. The 30,000 above the wait leave room for the other start-up
  // work.
  const uint64_t Microseconds = (AtCore - Bed.Record.SerialEndTime) / Bed.M.TscPerMicrosecond;
  EXPECT_GE(Microseconds, 300'000u);
  EXPECT_LT(Microseconds, 330'000u);
  for (const sim::PortAccess &Access : Bed.M.PortWrites(0x70)) {
    // Port 0x70 selects the CMOS register in its low seven bits; bit 7 is the NMI mask and is
    // stripped before comparing.
    EXPECT_NE(Access.Value & 0x7F, 0x3Du) << "no CMOS register is written";
  }
}

TEST(AgentStart, ProcessorMarkerBreaksBeforeTheCore) {
  AgentBed Bed;
  // Both values must be in place before Start, since the break is expected during start-up.
  Bed.M.SetCpuSignature(0x306A9);
  Bed.M.Msrs[0x250] = 5;
  size_t Breaks = 0;
  Bed.Start([&](DEBUG_AGENT_CONTEXT *) { Breaks = Bed.M.Breakpoints.size(); });
  EXPECT_EQ(Breaks, 1u);
}

TEST(AgentHook, RelocationCopiesTheContextBelowTopAndRebuildsTheIdt) {
  AgentBed Bed;
  std::vector<uint8_t> Permanent(0x4000);
  // Top lies 16 bytes below the buffer's end, and the 0x1398 bytes below it still fit: the new
  // block starts at offset 0x3FF0 - 0x1398 = 0x2C58.
  const uint32_t Top = (uint32_t)(uintptr_t)Permanent.data() + 0x3FF0;
  Bed.Start([&](DEBUG_AGENT_CONTEXT *Old) {
    // Non-zero values spread over the context, so that the comparison below would notice a field
    // that was not copied. The history text holds a NUL in the middle, which a string copy would
    // stop at.
    Old->History.HistoryCount = 2;
    std::memcpy(Old->History.HistoryText, "go\0br", 5);
    Old->Breakpoints[1].Address = 0x1234;
    Old->Breakpoints[1].Valid = 1;
    Old->Port80BreakValue = 0x77;
    Old->ChannelDisableMask = 0x5;
    AGENT_RELOCATION_RECORD Move = {0, Top};
    EXPECT_EQ(DebugAgentHook(DEBUG_AGENT_HOOK_RELOCATE, &Move, nullptr), EFI_SUCCESS);
    // The record is both input and output: Top goes in as the upper limit and comes back as the
    // size used, while Base receives the new address.
    EXPECT_EQ(Move.Base, Top - 0x1398);
    EXPECT_EQ(Move.Top, 0x1398u);
    DEBUG_AGENT_CONTEXT *New = DebugAgentGetContext();
    EXPECT_EQ((uint32_t)(uintptr_t)New, Move.Base);
    EXPECT_EQ(0, std::memcmp(New, Old, DEBUG_AGENT_CONTEXT_SIZE));
    EXPECT_EQ(Bed.M.IdtBase, Move.Base + 0x1270);
    // The exception record lies outside the copied context and starts out empty; the IDT is
    // likewise built anew at its new address.
    const EXCEPTION_RECORD &Record = DebugAgentBlockOf(New)->ExceptionRecord;
    EXPECT_EQ(Record.Architecture, 0u);
    EXPECT_EQ(Record.Vector, 0u);
    EXPECT_EQ(Record.SystemContext, nullptr);
    EXPECT_TRUE(Bed.M.Breakpoints.empty());
  });
}

TEST(AgentHook, BreakAfterTheMoveWhenTheFlagAsksForIt) {
  AgentBed Bed;
  std::vector<uint8_t> Permanent(0x2000);
  Bed.Start([&](DEBUG_AGENT_CONTEXT *Old) {
    Old->DebugFeatureFlags |= DEBUG_FEATURE_BREAK_AFTER_MOVE;
    AGENT_RELOCATION_RECORD Move = {0, (uint32_t)(uintptr_t)Permanent.data() + 0x1FF0};
    DebugAgentHook(DEBUG_AGENT_HOOK_RELOCATE, &Move, nullptr);
    // The INT 3 is taken through the IDT in Permanent, so that buffer must stay alive until the
    // callback ends.
    EXPECT_EQ(Bed.M.Breakpoints.size(), 1u);
    EXPECT_EQ(Fakes().ConsoleVectors, std::vector<uint32_t>{3}) << "the moved agent took it";
  });
}

TEST(AgentHook, CodesItCannotServeBreakAndReturn) {
  AgentBed Bed;
  Bed.Start([&](DEBUG_AGENT_CONTEXT *) {
    // A baseline, so that the two refused calls account for exactly two more breakpoints.
    const size_t Before = Bed.M.Breakpoints.size();
    EXPECT_EQ(DebugAgentHook(5, nullptr, nullptr), EFI_UNSUPPORTED);
    EXPECT_EQ(DebugAgentHook(DEBUG_AGENT_HOOK_RELOCATE, nullptr, nullptr), EFI_INVALID_PARAMETER);
    EXPECT_EQ(Bed.M.Breakpoints.size(), Before + 2);
  });
  // A second bed clears the shared fakes and is never started. Its record is valid, so the missing
  // callback alone makes the hook refuse.
  AgentBed NoCore;
  EXPECT_EQ(DebugAgentHook(DEBUG_AGENT_HOOK_START_ALTERNATE, &NoCore.Record, nullptr),
            EFI_INVALID_PARAMETER);
  EXPECT_EQ(NoCore.M.Breakpoints.size(), 1u);
}

}  // namespace
