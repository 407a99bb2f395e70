// Every command, locked and unlocked: a console without DebugAccessAllowed
// changes nothing, neither in the agent's context and the saved processor state
// nor in the machine (ports, memory, MSRs, CMOS, SMC keys, a reset), except where a command is
// meant to work locked: go, nvram clear and the switch of MemoryTestEnable.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "console/commands/ConsoleCommands.h"
#include "platform/chipset/Smc.h"
#include "tests/unit/console/ConsoleTestBed.h"

namespace {

using console_test::ConsoleBed;

// Ports that only select a register, and the SMC's transaction ports: a read
// writes them too. What the transaction changes shows in the keys.
bool SelectsOnly(uint16_t Port) {
  return (Port >= 0x3F8 && Port <= 0x3FF) || Port == 0x70 || Port == 0x72 || Port == 0xCF8 ||
         Port == 0x300 || Port == 0x304;
}

// Everything a command could change, with the console's own bookkeeping (the
// output ring, the line, the history) left out.
struct Snapshot {
  std::vector<uint8_t> Context;
  std::vector<uint8_t> Saved;
  std::vector<sim::PortAccess> PortWrites;
  std::vector<sim::MmioAccess> MmioWrites;
  std::vector<sim::MsrAccess> MsrWrites;
  std::vector<uint8_t> Cmos;
  std::map<uint32_t, std::vector<uint8_t>> SmcData;
  sim::RunEnd End;
  bool operator==(const Snapshot &) const = default;
};

Snapshot Take(ConsoleBed &Bed, sim::RunEnd End) {
  Snapshot S;
  const uint8_t *Block = reinterpret_cast<const uint8_t *>(&Bed.Block());
  S.Context.assign(Block, Block + sizeof(DEBUG_AGENT_BLOCK));
  auto Clear = [&](size_t Offset, size_t Size) {
    std::fill(S.Context.begin() + Offset, S.Context.begin() + Offset + Size, 0);
  };
  Clear(offsetof(DEBUG_AGENT_CONTEXT, OutputLog), CONSOLE_OUTPUT_LOG_SIZE + 4);
  Clear(offsetof(DEBUG_AGENT_CONTEXT, Line), sizeof(CONSOLE_LINE) + sizeof(CONSOLE_HISTORY));
  const uint8_t *Saved = reinterpret_cast<const uint8_t *>(&Bed.Saved());
  S.Saved.assign(Saved, Saved + sizeof(EFI_SYSTEM_CONTEXT_IA32));
  for (const sim::PortAccess &Access : Bed.Machine.PortLog) {
    if (Access.Write && !SelectsOnly(Access.Port)) {
      S.PortWrites.push_back(Access);
    }
  }
  for (const sim::MmioAccess &Access : Bed.Machine.MmioLog) {
    if (Access.Write) {
      S.MmioWrites.push_back(Access);
    }
  }
  for (const sim::MsrAccess &Access : Bed.Machine.MsrLog) {
    if (Access.Write) {
      S.MsrWrites.push_back(Access);
    }
  }
  S.Cmos.assign(Bed.Machine.Cmos, Bed.Machine.Cmos + 256);
  for (const auto &[Key, Value] : Bed.Machine.SmcKeys) {
    S.SmcData[Key] = Value.Data;
  }
  S.End = End;
  return S;
}

// Two breakpoints (slot 0 armed, slot 1 set), memory with a page table that
// maps 0x1000 and a 2 MiB chunk for the memory test, an SMC with a one-byte key,
// the ACPI block decoded.
void Prepare(ConsoleBed &Bed) {
  uint8_t *Ram = Bed.Ram(0, 0x10000);
  Bed.Ram(0x200000, 0x200000);
  const uint32_t Pde = 0x3000 | 0x3, Pte = 0x1000 | 0x3;
  std::memcpy(Ram + 0x2000, &Pde, 4);
  std::memcpy(Ram + 0x3000 + 4, &Pte, 4);
  Bed.Saved().Cr3 = 0x2000;
  BREAKPOINT_SLOT *Slots = Bed.Context().Breakpoints;
  Slots[0] = {0x1000, 1, 1, BREAKPOINT_TYPE_EXECUTE, 0};
  Slots[1] = {0x2000, 0, 1, BREAKPOINT_TYPE_WRITE, 0};
  Bed.Saved().Dr7 = 0x00100003;
  Bed.Machine.EnableAcpi();
  Bed.Machine.SmcPresent = true;
  Bed.Machine.SmcKeys[SmcKeyFromText("ABCD")] = {{1, 2, 3, 4}, SmcKeyFromText("ui32"), 0xC0};
  Bed.Machine.SmcKeys[SmcKeyFromText("ONEB")] = {{0x11}, SmcKeyFromText("ui8 "), 0xD0};
  Bed.Machine.PortLog.clear();
  Bed.Machine.MmioLog.clear();
  Bed.Machine.MsrLog.clear();
}

struct CommandCase {
  const char *Line;
  bool Changes;    // what it does with DebugAccessAllowed changes something
  bool Unguarded;  // meant to work without DebugAccessAllowed
};

const CommandCase Commands[] = {
    {"bt", false, false},
    {"bootlog", false, false},
    {"br[1] = 1000 exe en", true, false},
    {"br[2]", false, false},
    {"dff(60)", true, false},
    {"dff", false, false},
    {"disable[0]", true, false},
    {"dxebreak", true, false},
    {"enable[1]", true, false},
    {"go", true, true},
    {"hexdump(1000) 4", false, false},
    {"dport(80) = 12345678", true, false},
    {"wport(80) = 1234", true, false},
    {"port(80) = 5A", true, false},
    {"port(80)", false, false},
    {"imageat(1000)", false, false},
    {"istep", true, false},
    {"qword(1000) = 1", true, false},
    {"dword(1000) = 1", true, false},
    {"word(1000) = 1", true, false},
    {"byte(1000) = 1", true, false},
    {"byte(1000) 4", false, false},
    {"memchannel(2) dis", true, false},
    {"memchannel", false, false},
    {"nmi enable", true, false},
    {"nvram clear", true, true},
    {"msr(277) = 0", true, false},
    {"msr(1B)", false, false},
    {"pageinfo(1000) np", true, false},
    {"pageinfo(1000)", false, false},
    {"p80b(5A) en", true, false},
    {"p80s en", true, false},
    {"p80t('go') en", true, false},
    {"pci(0, 1f, 0, 41) = 18", true, false},
    {"dpci(0, 1f, 0, 40) = 1801", true, false},
    {"peimemtest(200000, 400000, 1)", true, false},
    {"peimemtest en", true, true},
    {"peimemtest", false, false},
    {"remove[0]", true, false},
    {"reset", true, false},
    {"rominfo", false, false},
    {"rtc(41) = 7", true, false},
    {"rtc(41)", false, false},
    {"serialnumber", false, false},
    {"shutdown", true, false},
    {"smckeyinfo(ABCD)", false, false},
    {"smckey(ONEB) = 5", true, false},
    {"smckey(ABCD)", false, false},
    {"state", false, false},
    {"timestamp", false, false},
    {"unroll", true, false},
};

TEST(LockedConsoleTest, EveryCommandLockedAndUnlocked) {
  std::set<int> Covered;
  for (const CommandCase &C : Commands) {
    for (bool Access : {false, true}) {
      ConsoleBed Bed(Access);
      Prepare(Bed);
      const Snapshot Before = Take(Bed, sim::RunEnd::Returned);
      auto Result = Bed.Command(C.Line);
      const bool Changed = !(Take(Bed, Result.Run.End) == Before);
      const bool Expected = C.Changes && (Access || C.Unguarded);
      EXPECT_EQ(Changed, Expected) << C.Line << (Access ? " (unlocked)" : " (locked)");
    }
    for (int Index = 0; Index < (int)CONSOLE_COMMAND_COUNT; Index++) {
      const char *Name = ConsoleCommandTable[Index].Name;
      if (std::strncmp(C.Line, Name, std::strlen(Name)) == 0) {
        Covered.insert(Index);
        break;
      }
    }
  }
  EXPECT_EQ(Covered.size(), CONSOLE_COMMAND_COUNT);
}

// The console asks the same question as the remote protocol: only the value the
// unlock marker leaves (1) opens it, not any other byte someone wrote there.
TEST(LockedConsoleTest, OnlyTheUnlockValueOpensTheCommands) {
  for (UINT8 Value : {0, 1, 2, 0xFF}) {
    ConsoleBed Bed(true);
    Bed.Context().DebugAccessAllowed = Value;
    uint8_t *Ram = Bed.Ram(0, 0x2000);
    Bed.Command("byte(1000) = 5A");
    EXPECT_EQ(Ram[0x1000], Value == 1 ? 0x5A : 0x00) << (int)Value;
  }
}

}  // namespace
