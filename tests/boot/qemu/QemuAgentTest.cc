// The debug agent on the real image, driven from its console as a person would:
// each boot stops at the bus-ratio assertion and the test types its lines at the
// prompts. Single steps (one over a service call's INT 0x21), an execute
// breakpoint on a board PEIM's entry, the port-80 watch stopping on a value of the
// dispatcher's and running a line that faults, the saved record against QEMU's own
// registers, a fault in a PEIM, and the two commands that end the machine.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "ImageEdit.h"
#include "Q35FlashMap.h"
#include "QemuBoot.h"
#include "tests/helpers/PeihostProcess.h"
#include "tools/base/FileIo.h"
#include "tools/image/module/Elf.h"
#include "tools/line/QemuRunner.h"

namespace {

constexpr int SoundHandOffExitStatus = 33;
constexpr int PoweredOffOrReset = 0;  // -no-reboot: a reset ends QEMU like a power-off

std::string Hex8(uint32_t Value) {
  char Text[16];
  std::snprintf(Text, sizeof(Text), "%08x", Value);
  return Text;
}

// The vector and EIP of each stop the console reported, in order: the exception
// line and the dump's first line after it.
struct Stop {
  unsigned Vector;
  uint32_t Eip;
  uint32_t ErrorCode;
};
std::vector<Stop> Stops(const BootCapture &Boot) {
  const std::regex Exception("(?:\r?> [^\r]*)?Exception ([0-9]+) occurred");
  const std::regex Where("CS  =     0x[0-9a-f]{4} EIP = 0x([0-9a-f]{8})  EC = 0x([0-9a-f]{8})");
  std::vector<Stop> Found;
  for (const std::string &Line : SerialLines(Boot.Serial)) {
    std::smatch Match;
    if (std::regex_match(Line, Match, Exception)) {
      Found.push_back({(unsigned)std::stoul(Match[1]), 0, 0});
    } else if (std::regex_match(Line, Match, Where) && !Found.empty() && Found.back().Eip == 0) {
      Found.back().Eip = (uint32_t)std::stoul(Match[1], nullptr, 16);
      Found.back().ErrorCode = (uint32_t)std::stoul(Match[2], nullptr, 16);
    }
  }
  return Found;
}

bool HasLine(const BootCapture &Boot, const std::string &Wanted) {
  const std::vector<std::string> Lines = SerialLines(Boot.Serial);
  return std::find(Lines.begin(), Lines.end(), Wanted) != Lines.end();
}

uint32_t EntryOf(const EFI_GUID &File, uint32_t Volume) {
  Bytes Image = BuiltImage();
  EFI_FFS_FILE_HEADER *Header = FileIn(Image, Volume, File);
  return Header != nullptr ? TeEntryAddress(Image, Header) : 0;
}

TEST(QemuAgent, SingleStepTrapsAfterOneInstructionAndStateShowsVectorOne) {
  const BootCapture Boot = QemuBootImage(Q35_IMAGE_PATH, {}, {"istep", "state", "go"});
  EXPECT_EQ(Boot.ExitStatus, SoundHandOffExitStatus) << Boot.Serial;
  const std::vector<Stop> Seen = Stops(Boot);
  ASSERT_GE(Seen.size(), 3u) << Boot.Serial;
  EXPECT_EQ(Seen[0].Vector, 3u);
  EXPECT_EQ(Seen[1].Vector, 1u) << "the single-step trap";
  EXPECT_EQ(Seen[2].Vector, 1u) << "state repeats it with the dump";
  // One instruction on from the breakpoint (a return or a jump may lead anywhere),
  // still in the core.
  EXPECT_NE(Seen[2].Eip, Seen[0].Eip);
  EXPECT_GE(Seen[2].Eip, Q35_BOOT_FV_BASE);
  EXPECT_TRUE(Boot.Report.Started);
}

TEST(QemuAgent, ExecuteBreakpointOnABoardPeimsEntryIsHit) {
  const uint32_t Entry = EntryOf(gQ35DemoProducerFileGuid, Q35_BOOT_FV_BASE);
  ASSERT_NE(Entry, 0u);
  const BootCapture Boot = QemuBootImage(
      Q35_IMAGE_PATH, {}, {"br[0] = 0x" + Hex8(Entry) + " exe en", "br", "go", "state", "go"});
  EXPECT_EQ(Boot.ExitStatus, SoundHandOffExitStatus) << Boot.Serial;
  EXPECT_TRUE(HasLine(Boot, "[0]: 0x" + Hex8(Entry) + " exe valid   enabled "));
  const std::vector<Stop> Seen = Stops(Boot);
  ASSERT_EQ(Seen.size(), 3u) << Boot.Serial;
  EXPECT_EQ(Seen[1].Vector, 1u);
  EXPECT_EQ(Seen[2].Eip, Entry) << "state: the trap comes before the instruction runs";
  EXPECT_TRUE(Boot.Report.Started);
}

// An image whose unlock marker does not match the build's value: the same
// breakpoint is refused (listed empty), the boot stops only at the assertion.
TEST(QemuAgent, LockedImageRefusesTheBreakpoint) {
  const uint32_t Entry = EntryOf(gQ35DemoProducerFileGuid, Q35_BOOT_FV_BASE);
  ASSERT_NE(Entry, 0u);
  Bytes Image = BuiltImage();
  At(Image, 0xFFFFFF80u)[0] ^= 0xFF;
  const std::string Path = testing::TempDir() + "/q35-locked-" + std::to_string(getpid()) + ".fd";
  peihost::FileWrite(Path, Image);
  const BootCapture Boot =
      QemuBootImage(Path, {}, {"br[0] = 0x" + Hex8(Entry) + " exe en", "br", "go"});
  std::remove(Path.c_str());
  EXPECT_EQ(Boot.ExitStatus, SoundHandOffExitStatus) << Boot.Serial;
  EXPECT_TRUE(HasLine(Boot, "[0]: 0x00000000 exe invalid disabled")) << Boot.Serial;
  EXPECT_EQ(Stops(Boot).size(), 1u) << Boot.Serial;
}

TEST(QemuAgent, PortEightyWatchStopsOnTheDispatchersValue) {
  // The first PEIM of the pass after the move to permanent memory.
  const BootCapture Boot = QemuBootImage(Q35_IMAGE_PATH, {}, {"p80b(2001ffff) en", "go", "go"});
  EXPECT_EQ(Boot.ExitStatus, SoundHandOffExitStatus) << Boot.Serial;
  const std::vector<Stop> Seen = Stops(Boot);
  ASSERT_EQ(Seen.size(), 2u) << Boot.Serial;
  EXPECT_EQ(Seen[1].Vector, 1u);
  // The value was printed on its way to the stop, and no stop came before it.
  const std::string &Serial = Boot.Serial;
  const size_t Value = Serial.find("!0x2001ffff\n");
  ASSERT_NE(Value, std::string::npos);
  EXPECT_LT(Value, Serial.find("Exception 1 occurred"));
  EXPECT_LT(Serial.find("!0x1004ffff\n"), Value);
}

// Where a function of the PEI core lies in the flash: the core is linked at 0 and
// executes in place, its entry point where the TE image puts it.
uint32_t CoreAddress(const std::string &Function) {
  const peihost::ElfModule Core = peihost::ElfLoad(std::string(Q35_MODULES_DIR) + "/PeiCore.elf");
  const peihost::ElfSymbol *Symbol = Core.Symbol(Function);
  const uint32_t Entry = EntryOf(gQ35PeiCoreFileGuid, Q35_BOOT_FV_BASE);
  return Symbol != nullptr && Entry != 0 ? Entry - Core.Entry + Symbol->Value : 0;
}

// The OUT DX, EAX of the core's port primitive, which the POST-code writer calls;
// 0 if there is none near its start.
uint32_t CorePortOut() {
  const uint32_t Primitive = CoreAddress("PortOut32");
  Bytes Image = BuiltImage();
  for (uint32_t Out = Primitive; Primitive != 0 && Out < Primitive + 16; Out++)
    if (*At(Image, Out) == 0xEF) return Out;
  return 0;
}

// istep over an OUT to port 0x80 while the watch the start-up arms traps it: one
// debug trap for the I/O breakpoint and the step (QEMU reports it with slot 3's
// bit alone in DR6). The watch logs the value and the console stops right after
// the OUT. The stop before the OUT: an execute breakpoint on the POST-code writer
// of the dispatcher's progress codes, then one on the OUT of the port primitive
// it calls (which other port writes use too).
TEST(QemuAgent, SingleStepOverAWatchedPortEightyWriteStopsAfterIt) {
  const uint32_t Writer = CoreAddress("WritePostCode16");
  const uint32_t Out = CorePortOut();
  ASSERT_NE(Writer, 0u);
  ASSERT_NE(Out, 0u);

  const BootCapture Boot = QemuBootImage(
      Q35_IMAGE_PATH, {},
      {"br[0] = 0x" + Hex8(Writer) + " exe en", "go", "remove[0]",
       "br[1] = 0x" + Hex8(Out) + " exe en", "go", "remove[1]", "state", "istep", "state", "go"});
  EXPECT_EQ(Boot.ExitStatus, SoundHandOffExitStatus) << Boot.Serial;
  const std::vector<Stop> Seen = Stops(Boot);
  ASSERT_EQ(Seen.size(), 6u) << Boot.Serial;
  // The bus-ratio stop, the writer's, the OUT's and state there, the step's and
  // state there.
  EXPECT_EQ(Seen[2].Vector, 1u);
  EXPECT_EQ(Seen[3].Eip, Out) << "state: at the OUT";
  EXPECT_EQ(Seen[4].Vector, 1u) << "the step's stop";
  EXPECT_EQ(Seen[5].Vector, 1u);
  EXPECT_EQ(Seen[5].Eip, Out + 1) << "state: right after the OUT";
  // Between the istep and its stop, only the value the OUT wrote.
  const std::string &Serial = Boot.Serial;
  const size_t Step = Serial.find("istep\n");
  ASSERT_NE(Step, std::string::npos);
  const size_t Stopped = Serial.find("Exception 1 occurred", Step);
  ASSERT_NE(Stopped, std::string::npos);
  EXPECT_TRUE(std::regex_match(Serial.substr(Step + 6, Stopped - Step - 6),
                               std::regex("!0x[0-9a-f]{4}ffff\n\n")))
      << Serial.substr(Step, Stopped - Step);
  EXPECT_NE(Serial.find("DR6 = 0xffff0ff8", Stopped), std::string::npos)
      << "QEMU shows slot 3's bit alone, no BS: the step shows only in the pushed TF";
  EXPECT_TRUE(Boot.Report.Started);
}

// An execute breakpoint on the instruction right after a watched OUT to port 0x80
// stops there: the watch's trap, which only prints the value, resumes without the
// resume flag that would pass over that breakpoint.
TEST(QemuAgent, ExecuteBreakpointRightAfterAWatchedPortEightyWriteIsHit) {
  const uint32_t Writer = CoreAddress("WritePostCode16");
  const uint32_t Out = CorePortOut();
  ASSERT_NE(Writer, 0u);
  ASSERT_NE(Out, 0u);
  const std::string After = "br[1] = 0x" + Hex8(Out + 1) + " exe en";

  const BootCapture Boot = QemuBootImage(Q35_IMAGE_PATH, {},
                                         {"br[0] = 0x" + Hex8(Writer) + " exe en", "go", "state",
                                          "remove[0]", After, "go", "state", "remove[1]", "go"});
  EXPECT_EQ(Boot.ExitStatus, SoundHandOffExitStatus) << Boot.Serial;
  const std::vector<Stop> Seen = Stops(Boot);
  // The bus-ratio stop, the writer's and state there, the one after the OUT and
  // state there.
  ASSERT_EQ(Seen.size(), 5u) << Boot.Serial;
  EXPECT_EQ(Seen[2].Eip, Writer);
  EXPECT_EQ(Seen[3].Vector, 1u);
  EXPECT_EQ(Seen[4].Eip, Out + 1);
  // From the writer's stop to this one, the one value its OUT wrote.
  const std::string &Serial = Boot.Serial;
  const size_t Resumed = Serial.find("go\n", Serial.find(After));
  const size_t Stopped = Serial.find("Exception 1 occurred", Resumed);
  ASSERT_NE(Stopped, std::string::npos) << Serial;
  EXPECT_TRUE(std::regex_match(Serial.substr(Resumed + 3, Stopped - Resumed - 3),
                               std::regex("!0x[0-9a-f]{4}ffff\n\n")))
      << Serial.substr(Resumed, Stopped - Resumed);
}

// p80t runs a command line at each watched write, p80s dis stops the printing
// (and the whole watch, its slot cleared): the dispatcher's codes show which.
TEST(QemuAgent, PortEightyCommandRunsAtEachWriteAndTheWatchStops) {
  const BootCapture Command = QemuBootImage(Q35_IMAGE_PATH, {}, {"p80t('port(92)') en", "go"});
  EXPECT_EQ(Command.ExitStatus, SoundHandOffExitStatus) << Command.Serial;
  // Each write: its line, then what the command printed (port 0x92: A20 on).
  for (const char *Value : {"0x1001ffff", "0x2001ffff"}) {
    const std::string Ran = std::string("|") + Value + " port(92)|\n0x00000092: 02 \n";
    EXPECT_NE(Command.Serial.find(Ran), std::string::npos) << Value << "\n" << Command.Serial;
  }

  const BootCapture Quiet = QemuBootImage(Q35_IMAGE_PATH, {}, {"p80s dis", "go"});
  EXPECT_EQ(Quiet.ExitStatus, SoundHandOffExitStatus) << Quiet.Serial;
  const std::string AfterStop = Quiet.Serial.substr(Quiet.Serial.find("p80s dis"));
  EXPECT_EQ(AfterStop.find("!0x"), std::string::npos) << Quiet.Serial;
}

// Where a function of a board PEIM lies in the flash, from the PEIM's entry point
// as the TE image puts it and its ELF symbols.
uint32_t PeimAddress(const EFI_GUID &File, uint32_t Volume, const std::string &Module,
                     const std::string &Function) {
  const peihost::ElfModule Elf = peihost::ElfLoad(std::string(Q35_MODULES_DIR) + "/" + Module);
  const peihost::ElfSymbol *Symbol = Elf.Symbol(Function);
  const uint32_t Entry = EntryOf(File, Volume);
  return Symbol != nullptr && Entry != 0 ? Entry - Elf.Entry + Symbol->Value : 0;
}

// istep at the INT 0x21 of a PEIM's service call (the first instruction of
// AgentServiceCall, on the path of almost every step through a PEIM): the step
// ends at the instruction after it, as a step over any other instruction does,
// not at the hand-off.
TEST(QemuAgent, IstepOverTheServiceInterruptStopsAfterIt) {
  const uint32_t Call =
      PeimAddress(gQ35DxeIplFileGuid, Q35_SECOND_FV_BASE, "DxeIpl.elf", "AgentServiceCall");
  ASSERT_NE(Call, 0u);
  Bytes Image = BuiltImage();
  ASSERT_EQ(*At(Image, Call), 0xCD);
  ASSERT_EQ(*At(Image, Call + 1), 0x21);
  const BootCapture Boot = QemuBootImage(
      Q35_IMAGE_PATH, {},
      {"br[0] = 0x" + Hex8(Call) + " exe en", "go", "remove[0]", "istep", "state", "go"});
  EXPECT_EQ(Boot.ExitStatus, SoundHandOffExitStatus) << Boot.Serial;
  const std::vector<Stop> Seen = Stops(Boot);
  // The bus-ratio stop, the breakpoint's, the step's and state there.
  ASSERT_EQ(Seen.size(), 4u) << Boot.Serial;
  EXPECT_EQ(Seen[2].Vector, 1u) << "the step's stop";
  EXPECT_EQ(Seen[3].Vector, 1u);
  EXPECT_EQ(Seen[3].Eip, Call + 2) << "state: right after the INT 0x21";
  EXPECT_TRUE(Boot.Report.Started);
}

// A trigger line whose WRMSR the processor refuses (reserved bits of MSR 0x6E1):
// each run is abandoned with the recovery message, as a typed line's fault is,
// and the boot goes on to the hand-off without a stop of its own.
TEST(QemuAgent, FaultingPortEightyLineIsAbandonedAndTheBootGoesOn) {
  const std::string Line = "msr(6e1) = 100000000";
  const BootCapture Boot = QemuBootImage(Q35_IMAGE_PATH, {}, {"p80t('" + Line + "') en", "go"});
  EXPECT_EQ(Boot.ExitStatus, SoundHandOffExitStatus) << Boot.Serial;
  EXPECT_EQ(Stops(Boot).size(), 1u) << Boot.Serial;
  for (const char *Value : {"0x1001ffff", "0x2001ffff"}) {
    const std::string Ran =
        std::string("|") + Value + " " + Line + "|\nException occurred, recovering...\n";
    EXPECT_NE(Boot.Serial.find(Ran), std::string::npos) << Value << "\n" << Boot.Serial;
  }
  EXPECT_TRUE(Boot.Report.Started);
}

using Registers = std::map<std::string, uint32_t>;

// Every register of QEMU's "info registers": the general ones, EIP, EFL, the
// control and debug registers, each selector, and the GDT's and IDT's base and
// limit (as NAME.base, NAME.limit).
Registers QemuMonitorRegisters(const std::string &Text) {
  Registers Found;
  const std::regex Plain("\\b([A-Z][A-Z0-9]{1,2})=([0-9a-f]{8})\\b");
  for (auto It = std::sregex_iterator(Text.begin(), Text.end(), Plain);
       It != std::sregex_iterator(); ++It)
    Found[(*It)[1]] = (uint32_t)std::stoul((*It)[2], nullptr, 16);
  const std::regex Selector("\n(ES|CS|SS|DS|FS|GS) =([0-9a-f]{4}) ");
  for (auto It = std::sregex_iterator(Text.begin(), Text.end(), Selector);
       It != std::sregex_iterator(); ++It)
    Found[(*It)[1]] = (uint32_t)std::stoul((*It)[2], nullptr, 16);
  const std::regex Table("\n(GDT|IDT)= +([0-9a-f]{8}) ([0-9a-f]{8})");
  for (auto It = std::sregex_iterator(Text.begin(), Text.end(), Table);
       It != std::sregex_iterator(); ++It) {
    Found[(*It)[1].str() + ".base"] = (uint32_t)std::stoul((*It)[2], nullptr, 16);
    Found[(*It)[1].str() + ".limit"] = (uint32_t)std::stoul((*It)[3], nullptr, 16);
  }
  return Found;
}

// The same names from the console's register dump (the saved record).
Registers ConsoleDumpRegisters(const std::string &Text) {
  Registers Found;
  const std::regex Field("\\b([A-Z][A-Z0-9]{1,2}) *= *0x([0-9a-f]{4,8})\\b(?!/)");
  for (auto It = std::sregex_iterator(Text.begin(), Text.end(), Field);
       It != std::sregex_iterator(); ++It)
    Found[(*It)[1]] = (uint32_t)std::stoul((*It)[2], nullptr, 16);
  const std::regex Table("(GDT|IDT) = 0x([0-9a-f]{8})/0x([0-9a-f]{4})");
  for (auto It = std::sregex_iterator(Text.begin(), Text.end(), Table);
       It != std::sregex_iterator(); ++It) {
    Found[(*It)[1].str() + ".base"] = (uint32_t)std::stoul((*It)[2], nullptr, 16);
    Found[(*It)[1].str() + ".limit"] = (uint32_t)std::stoul((*It)[3], nullptr, 16);
  }
  return Found;
}

// The saved record checked field by field against an outside witness at the same
// stop: QEMU's own gdbstub holds the processor at the INT 3 of the bus-ratio
// assertion and its monitor shows every register; then the INT 3 runs and the
// agent's first report dumps the record it saved. Each register must match (EIP
// one byte on, past the INT 3): a push of the entry out of order, or a stack
// pointer saved a word off, shows here by name, not by a boot going wrong.
TEST(QemuAgent, SavedRecordMatchesQemusRegistersAtTheSameStop) {
  const uint32_t Int3 = CoreAddress("CpuBreakpoint");
  ASSERT_NE(Int3, 0u);
  Bytes Image = BuiltImage();
  ASSERT_EQ(*At(Image, Int3), 0xCC);
  const int Port = peihost::PeihostFreePort();
  std::string Witness;
  std::thread Gdb([&] {
    // QEMU waits (-S) until the stub has been told to continue.
    for (int Try = 0; Try < 100 && Witness.find("\nEIP=") == std::string::npos; Try++) {
      if (Try > 0) std::this_thread::sleep_for(std::chrono::milliseconds(100));
      char Command[512];
      std::snprintf(Command, sizeof Command,
                    "gdb -nx -batch -ex 'target remote 127.0.0.1:%d' -ex 'hbreak *0x%x' "
                    "-ex continue -ex 'monitor info registers' -ex delete -ex detach 2>&1",
                    Port, Int3);
      Witness.clear();
      FILE *Pipe = popen(Command, "r");
      char Buffer[4096];
      for (size_t Got; (Got = fread(Buffer, 1, sizeof Buffer, Pipe)) > 0;)
        Witness.append(Buffer, Got);
      pclose(Pipe);
    }
  });
  const BootCapture Boot =
      QemuBootImage(Q35_IMAGE_PATH, {"-S", "-gdb", "tcp:127.0.0.1:" + std::to_string(Port)}, {});
  Gdb.join();
  EXPECT_EQ(Boot.ExitStatus, SoundHandOffExitStatus) << Boot.Serial;
  const Registers Qemu = QemuMonitorRegisters(Witness);
  ASSERT_EQ(Qemu.count("EIP"), 1u) << Witness;
  ASSERT_EQ(Qemu.at("EIP"), Int3) << "the witness stopped at the INT 3\n" << Witness;
  const size_t Prompt = Boot.Serial.find("\r> ");
  ASSERT_NE(Prompt, std::string::npos) << Boot.Serial;
  const Registers Saved = ConsoleDumpRegisters(Boot.Serial.substr(0, Prompt));
  EXPECT_EQ(Saved.at("EIP"), Int3 + 1);
  for (const char *Name :
       {"EAX", "EBX", "ECX", "EDX", "ESI", "EDI",      "EBP",       "ESP",      "EFL",      "CS",
        "SS",  "DS",  "ES",  "FS",  "GS",  "CR0",      "CR2",       "CR3",      "CR4",      "DR0",
        "DR1", "DR2", "DR3", "DR6", "DR7", "GDT.base", "GDT.limit", "IDT.base", "IDT.limit"}) {
    ASSERT_EQ(Qemu.count(Name), 1u) << Name << "\n" << Witness;
    ASSERT_EQ(Saved.count(Name), 1u) << Name << "\n" << Boot.Serial.substr(0, Prompt);
    EXPECT_EQ(Saved.at(Name), Qemu.at(Name)) << Name;
  }
}

// A fault in a PEIM goes through the entry stubs of the real image: one without
// an error code and one whose error code the processor pushes, which the stub
// leaves in place of its own zero.
TEST(QemuAgent, FaultInAPeimStopsInTheConsoleAtTheFaultingInstruction) {
  struct Case {
    const char *Name;
    std::vector<uint8_t> Code;
    uint32_t FaultOffset;  // of the faulting instruction
    unsigned Vector;
    uint32_t ErrorCode;
  } Cases[] = {
      {"ud2", {0x0F, 0x0B}, 0, 6, 0},
      // mov ax, 0x1234; mov ds, ax: a selector past the GDT's limit.
      {"mov ds, ax", {0x66, 0xB8, 0x34, 0x12, 0x8E, 0xD8}, 4, 13, 0x1234},
  };
  for (const Case &C : Cases) {
    Bytes Image = BuiltImage();
    EFI_FFS_FILE_HEADER *Producer = FileIn(Image, Q35_BOOT_FV_BASE, gQ35DemoProducerFileGuid);
    ASSERT_NE(Producer, nullptr);
    const uint32_t Entry = TeEntryAddress(Image, Producer);
    ASSERT_NE(Entry, 0u);
    std::copy(C.Code.begin(), C.Code.end(), At(Image, Entry));
    const std::string Path =
        testing::TempDir() + "/q35-peim-fault-" + std::to_string(getpid()) + ".fd";
    peihost::FileWrite(Path, Image);
    const BootCapture Boot = QemuBootImage(Path, {}, {"go", "state", "shutdown"});
    std::remove(Path.c_str());
    EXPECT_EQ(Boot.ExitStatus, PoweredOffOrReset) << C.Name << "\n" << Boot.Serial;
    const std::vector<Stop> Seen = Stops(Boot);
    ASSERT_EQ(Seen.size(), 3u) << C.Name << "\n" << Boot.Serial;
    EXPECT_EQ(Seen[1].Vector, C.Vector) << C.Name;
    EXPECT_EQ(Seen[2].Eip, Entry + C.FaultOffset) << C.Name << ": the instruction itself";
    EXPECT_EQ(Seen[2].ErrorCode, C.ErrorCode) << C.Name;
    EXPECT_FALSE(Boot.Report.Started) << C.Name;
  }
}

TEST(QemuAgent, ResetAndShutdownEndTheMachine) {
  for (const char *Command : {"reset", "shutdown"}) {
    const BootCapture Boot = QemuBootImage(Q35_IMAGE_PATH, {}, {Command});
    EXPECT_EQ(Boot.ExitStatus, PoweredOffOrReset) << Command << "\n" << Boot.Serial;
    EXPECT_FALSE(Boot.Report.Started) << Command;
    EXPECT_GE(Boot.Prompts, 1u) << Command;  // the console may prompt once more first
  }
}

}  // namespace
