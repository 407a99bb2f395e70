// The real image in QEMU driven through the agent's remote protocol by the host
// library, as peihost debug and peihost gdb drive it: attach at the console's stop
// at the bus-ratio assertion, ports, memory, a breakpoint on a board PEIM's
// function with continue and a single step, a step over a watched port-80 write
// and one over a service call's INT 0x21, a data watchpoint the DXE IPL stand-in
// trips, every text request, packets the agent ignores, detach with and without
// feature flag 0x400, a locked image refusing every change, stock GDB through the
// bridge (stepi over the INT 0x21, a watchpoint below the stack pointer, a session
// on a line paced at 115200 baud), a line paced at a baud rate counted in bytes,
// and a soak of mixed requests.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <random>
#include <regex>
#include <thread>
#include <vector>

#include "DebugAgentContext.h"
#include "FlashSymbols.h"
#include "RomVersionBannerText.h"
#include "SystemContext.h"
#include "boards/q35/Q35Board.h"
#include "tests/helpers/PeihostProcess.h"
#include "tools/base/FileIo.h"
#include "tools/image/inspect/FlashModules.h"
#include "tools/image/module/Elf.h"
#include "tools/line/QemuRunner.h"
#include "tools/remote/RemoteMessage.h"
#include "tools/remote/RemoteStop.h"

namespace {

using namespace peihost;
using std::chrono::seconds;

constexpr uint64_t FOUR_GIB = 0x100000000ull;
constexpr int SOUND_HAND_OFF = 33;           // the DXE IPL stand-in's 0x10
constexpr uint32_t LPC_CONFIG = 0x8000F800;  // bus 0, device 31, function 0, register 0
constexpr uint32_t ICH9_LPC_ID = 0x29188086;
constexpr uint32_t VECTOR_BREAKPOINT = 3;
constexpr uint32_t FEATURE_BREAK_AFTER_MOVE = 0x400;
constexpr uint32_t IDT_FROM_CONTEXT = 0x1270;
constexpr uint32_t SCRATCH_RAM = 0x00100000;  // below the temporary memory, unused by PEI

// The OUT DX, EAX of the core's port primitive, which the POST-code writer calls;
// 0 if there is none near its start.
uint32_t CorePortOut() {
  static const Bytes Image = FileRead(Q35_IMAGE_PATH);
  const uint32_t Base = (uint32_t)(FOUR_GIB - Image.size());
  const uint32_t Primitive = FunctionAddress("PeiCore", "PortOut32");
  for (uint32_t Out = Primitive; Out >= Base && Out < Primitive + 16; Out++)
    if (Out - Base < Image.size() && Image[Out - Base] == 0xEF) return Out;
  return 0;
}

// A reply that does not come within the client's time is asked for again; on a
// loaded host that can happen without anything being lost. What must hold: every
// late reply the client dropped belongs to a request it asked again, and each
// request got its own answer (the callers check the answers).
void ExpectEveryReplyAccountedFor(const RemoteClient &A) {
  EXPECT_LE(A.StaleReplies(), A.Retries());
  if (A.Retries() > 0) {
    std::fprintf(stderr, "note: %zu requests were asked again after a slow reply\n", A.Retries());
  }
}

// The client runs with its own timeouts (2 s for each of three attempts), as a
// person's peihost does, and GDB with its own defaults: the bridge keeps it
// waiting for as long as a reply takes.

// A boot stopped in the agent's console, with the client on its line.
class RemoteMachine {
 public:
  explicit RemoteMachine(const std::string &Image = Q35_IMAGE_PATH)
      : Qemu_(PEI_QEMU, Image), Agent_(Qemu_.Serial().Line(), Settings()) {
    Stopped_ = Agent_.WaitPrompt(seconds(30), seconds(30));
  }
  bool Stopped() const { return Stopped_; }
  RemoteClient &Agent() { return Agent_; }
  QemuMachine &Qemu() { return Qemu_; }
  const std::string &Console() const { return Console_; }
  // Types go at the console's prompt, where the machine stands, and at every
  // later one until QEMU exits; its status.
  std::optional<int> RunToEnd() {
    Agent_.WaitPrompt(Milliseconds(0), Milliseconds(0));  // the prompt already shown
    Qemu_.Serial().Line().Write("go\r");
    for (int Round = 0; Round < 600; Round++) {
      if (std::optional<int> Status = Qemu_.Wait(Milliseconds(0))) return Status;
      if (Agent_.WaitPrompt(Milliseconds(100), Milliseconds(100)))
        Qemu_.Serial().Line().Write("go\r");
    }
    return Qemu_.Wait(seconds(5));
  }
  // The agent's block, from the saved IDT base.
  uint32_t Context() {
    return Agent_.TextRequestOk("stubinfo!", {'I', 'A', '3'}).U32(23) - IDT_FROM_CONTEXT;
  }

 private:
  RemoteClientSettings Settings() {
    RemoteClientSettings S;
    S.ConsoleText = [this](std::string_view Text) { Console_ += Text; };
    return S;
  }
  std::string Console_;
  QemuMachine Qemu_;
  RemoteClient Agent_;
  bool Stopped_ = false;
};

#define STOPPED_MACHINE(Name, ...) \
  RemoteMachine Name{__VA_ARGS__}; \
  ASSERT_TRUE(Name.Stopped()) << "no console prompt:\n" << Name.Console()

// Runs the machine to an execute breakpoint at Address and takes it away again;
// the stop, as the host sees it once EIP is back at the breakpoint.
std::optional<RemoteStopReport> RunToBreakpoint(RemoteMachine &M, uint32_t Address) {
  RemoteClient &A = M.Agent();
  A.SetBreakpoint(Address);
  A.Continue();
  const std::optional<RemoteStop> Stop = A.WaitStop(seconds(30));
  if (!Stop) return std::nullopt;
  RemoteStopReport Report = RemoteStopExamine(A, *Stop);
  A.RemoveBreakpoint(Address);
  return Report;
}

// One instruction on, by TF in the saved EFLAGS.
std::optional<RemoteStop> StepOnce(RemoteClient &A) {
  RemoteIa32Registers R = A.ReadRegisters();
  R[REMOTE_EFLAGS] |= EFLAGS_TF;
  A.WriteRegisters(R);
  A.Continue();
  return A.WaitStop(seconds(30));
}

TEST(QemuRemote, AttachAtTheBusRatioStopPortsAndMemory) {
  STOPPED_MACHINE(M);
  RemoteClient &A = M.Agent();
  A.Connect();
  EXPECT_EQ(A.GetName(), "EFI");
  EXPECT_EQ(A.GetTargetInfo().Words[1], 7u);
  EXPECT_EQ(A.ReadExceptionInfo().Vector, VECTOR_BREAKPOINT);
  const RemoteIa32Registers R = A.ReadRegisters();
  EXPECT_GE(R[REMOTE_EIP], 0xFFF80000u) << "the core runs in place from the flash";
  EXPECT_EQ(R[REMOTE_CS], 0x10u);
  // The LPC bridge's identity through the configuration ports.
  A.WritePort(0xCF8, 4, LPC_CONFIG);
  EXPECT_EQ(A.ReadPort(0xCFC, 4), ICH9_LPC_ID);
  EXPECT_EQ(A.ReadPort(0xCFC, 2), ICH9_LPC_ID & 0xFFFF);
  // Memory: the flash as the image has it, and RAM written and read back.
  const Bytes Image = FileRead(Q35_IMAGE_PATH);
  EXPECT_EQ(A.ReadMemory(0xFFFFF000, 0x1000), Bytes(Image.end() - 0x1000, Image.end()));
  Bytes Pattern(3000);
  for (size_t At = 0; At < Pattern.size(); At++) Pattern[At] = (uint8_t)(0xF8 + At % 9);
  A.WriteMemory(SCRATCH_RAM, Pattern);
  EXPECT_EQ(A.ReadMemory(SCRATCH_RAM, 3000), Pattern);
  ExpectEveryReplyAccountedFor(A);
}

// A line at a board's rate: from the moment the host asks for them, no more bytes
// of four 1 KiB memory reads come from the machine by each moment than 115200 baud
// carry in that time.
TEST(QemuRemote, ABaudRateLineCarriesNoByteSoonerThanTheRate) {
  constexpr unsigned Baud = 115200;
  QemuSetup Setup;
  Setup.Baud = Baud;
  QemuMachine Qemu(PEI_QEMU, Q35_IMAGE_PATH, Setup);
  RemoteClient A(Qemu.Serial().Line(), {});
  ASSERT_TRUE(A.WaitPrompt(seconds(30), seconds(30)));
  A.Connect();
  const auto Start = std::chrono::steady_clock::now();
  const size_t Before = A.WireBytesReceived();
  for (uint32_t Read = 0; Read < 4; Read++) {
    EXPECT_EQ(A.ReadMemory(0xFFFC0000 + 1024 * Read, 1024).size(), 1024u);
    const double Seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - Start).count();
    EXPECT_LE((double)(A.WireBytesReceived() - Before), Seconds * Baud / 10 + 1)
        << "after " << Seconds << " s";
  }
}

// Runs to a breakpoint (or a chain of them), steps one instruction, and checks
// where the step ended.
struct StepCase {
  const char *Name;
  // The breakpoints run to in turn; the step starts at the last.
  std::function<std::vector<uint32_t>()> RunTo;
  // What the stop at the last breakpoint shows, beyond EIP there.
  std::function<void(RemoteClient &, const RemoteStopReport &, uint32_t At)> AtStop;
  uint32_t StepLength;  // EIP after the step, from the last breakpoint
  std::function<void(RemoteClient &)> AfterStep;
};

void RunStepCase(const StepCase &C) {
  STOPPED_MACHINE(M);
  RemoteClient &A = M.Agent();
  A.Connect();
  const std::vector<uint32_t> RunTo = C.RunTo();
  ASSERT_FALSE(RunTo.empty());
  for (const uint32_t At : RunTo) {
    ASSERT_NE(At, 0u);
    const std::optional<RemoteStopReport> Report = RunToBreakpoint(M, At);
    ASSERT_TRUE(Report) << M.Console();
    ASSERT_EQ(Report->Registers[REMOTE_EIP], At);
    if (At == RunTo.back() && C.AtStop) C.AtStop(A, *Report, At);
  }
  const std::optional<RemoteStop> Stop = StepOnce(A);
  ASSERT_TRUE(Stop) << M.Console();
  EXPECT_EQ(Stop->Reason, (std::array<uint32_t, 3>{6, 1, 0}));
  EXPECT_EQ(A.ReadRegisters()[REMOTE_EIP], RunTo.back() + C.StepLength);
  if (C.AfterStep) C.AfterStep(A);
  A.Detach();
  EXPECT_EQ(M.RunToEnd(), SOUND_HAND_OFF);
}

TEST(QemuRemote, BreakpointThenASingleStep) {
  const StepCase Cases[] = {
      // A board PEIM's entry: the host hears the breakpoint as one, EIP restored to
      // it, and the step goes over push ebp (one byte).
      {"a board PEIM's entry",
       [] { return std::vector<uint32_t>{FunctionAddress("MemoryInit", "MemoryInitEntry")}; },
       [](RemoteClient &, const RemoteStopReport &Report, uint32_t) {
         EXPECT_EQ(Report.Stop.Reason, (std::array<uint32_t, 3>{6, 2, 0}));
         EXPECT_EQ(Report.Exception.Vector, 1u);
         EXPECT_TRUE(Report.EipRestored);
         ASSERT_TRUE(Report.Slot);
       },
       1, nullptr},
      // An OUT to port 0x80, which the watch the start-up arms traps: QEMU raises
      // one debug trap with slot 3's bit alone in DR6. The host hears a step, with
      // EIP right after the OUT, not a breakpoint one byte further on. The
      // dispatcher's progress codes go through the writer to the OUT.
      {"a watched port-80 write",
       [] {
         return std::vector<uint32_t>{FunctionAddress("PeiCore", "WritePostCode16"), CorePortOut()};
       },
       nullptr, 1,
       [](RemoteClient &A) {
         EXPECT_EQ(A.ReadDebugRegisters().Dr6 & (DR6_BS | 1u << 3), 1u << 3) << "QEMU's DR6";
       }},
      // The INT 0x21 of a PEIM's service call (the first instruction of
      // AgentServiceCall): the host hears a step with EIP right after the INT, not
      // the next breakpoint of a boot that ran on.
      {"the service interrupt",
       [] { return std::vector<uint32_t>{FunctionAddress("DxeIpl", "AgentServiceCall")}; },
       [](RemoteClient &A, const RemoteStopReport &, uint32_t At) {
         ASSERT_EQ(A.ReadMemory(At, 2), (Bytes{0xCD, 0x21}));
       },
       2, nullptr},
  };
  for (const StepCase &C : Cases) {
    SCOPED_TRACE(C.Name);
    RunStepCase(C);
  }
}

// The DXE IPL stand-in stores its HOB-list argument for the calls it makes, 24
// bytes below its entry's stack pointer (a slot the agent's own exit path, which
// writes the interrupt frame's top once the debug registers are live, leaves alone).
TEST(QemuRemote, WatchpointOnTheDxeIplStack) {
  STOPPED_MACHINE(M);
  RemoteClient &A = M.Agent();
  A.Connect();
  const uint32_t HandOff = FunctionAddress("DxeIpl", "DxeIplHandOff");
  const std::optional<RemoteStopReport> AtEntry = RunToBreakpoint(M, HandOff);
  ASSERT_TRUE(AtEntry) << M.Console();
  ASSERT_EQ(AtEntry->Registers[REMOTE_EIP], HandOff);
  const uint32_t Entry = AtEntry->Registers[REMOTE_ESP], Slot = Entry - 0x18;
  const Bytes HobList = A.ReadMemory(Entry + 0xC, 4);  // the third argument
  Bytes Watch = {0x13, 0, 0, 0, 0};                    // write, 4 bytes
  BytesPut32(&Watch[1], Slot);
  A.TextRequestOk("watchpoint!", Watch);
  A.Continue();
  const std::optional<RemoteStop> Stop = A.WaitStop(seconds(30));
  ASSERT_TRUE(Stop) << M.Console();
  EXPECT_TRUE(Stop->IsBreakpoint());
  RemoteStopReport Written = RemoteStopExamine(A, *Stop);
  ASSERT_TRUE(Written.Slot);
  RemoteSlot Fired = RemoteSlotDecode(Written.Debug, *Written.Slot);
  EXPECT_EQ(Fired.Address, Slot);
  EXPECT_EQ(Fired.Type, 1u);
  // A data breakpoint traps after the store, the list's address passed to the
  // hand-off's announcement: push, mov, push, sub, mov, movl, mov (0x15 bytes).
  EXPECT_EQ(Written.Registers[REMOTE_EIP], HandOff + 0x15);
  EXPECT_EQ(A.ReadMemory(Slot, 4), HobList);
  Watch[0] |= 0x80;
  A.TextRequestOk("watchpoint!", Watch);
  A.Detach();
  EXPECT_EQ(M.RunToEnd(), SOUND_HAND_OFF);
}

TEST(QemuRemote, TextRequests) {
  STOPPED_MACHINE(M);
  RemoteClient &A = M.Agent();
  RemoteTextReply Log = A.TextRequestOk("bootlog!");
  EXPECT_EQ(Log.U32(7), 4096u);
  Bytes Ring = A.ReadMemory(Log.U32(3), 4096);
  EXPECT_NE(std::string(Ring.begin(), Ring.end()).find("DebugFeatureFlags"), std::string::npos);
  EXPECT_TRUE(A.TextRequest("smckeyinfo!", {'K', 'D', 'T', 'S'}).No())
      << "nothing answers at the SMC ports";
  EXPECT_TRUE(A.TextRequest("smckeyread!", {'K', 'D', 'T', 'S'}).No());
  RemoteTextReply Cpuid = A.TextRequestOk("cpuid!", {0, 0, 0, 0});
  EXPECT_GT(Cpuid.U32(3), 0u);
  RemoteTextReply Stub = A.TextRequestOk("stubinfo!", {'I', 'A', '3'});
  EXPECT_EQ(Stub.U16(27), 0x10Fu) << "34 gates";
  EXPECT_EQ(A.ReadMemory(Stub.U32(23) - IDT_FROM_CONTEXT, 4), (Bytes{'V', 'G', 'Q', '!'}));
  EXPECT_TRUE(A.TextRequest("stubinfo!", {'A', 'R', 'M'}).No());
  Bytes Watch = {0x13, 0, 0, 0, 0};
  BytesPut32(&Watch[1], SCRATCH_RAM);
  EXPECT_TRUE(A.TextRequest("watchpoint!", Watch).Ok());
  Watch[0] |= 0x80;
  EXPECT_TRUE(A.TextRequest("watchpoint!", Watch).Ok());
  RemoteTextReply Rom = A.TextRequestOk("rominfo!");
  Bytes Banner = A.ReadMemory(Rom.U32(3), Rom.U32(7));
  EXPECT_EQ(std::string(Banner.begin(), Banner.end()), PEI_ROM_VERSION_BANNER_TEXT);
  // A reset without a command for the next start-up: -no-reboot ends the run.
  EXPECT_TRUE(A.TextRequest("reset!", {'h'}, 1).Ok());
  EXPECT_EQ(M.Qemu().Wait(seconds(10)), 0);
}

// Packets the agent ignores, with keys in their data: none of it is typed at the
// console, where "go" would resume the machine. Command 4 has no handler; a write
// to an unknown register group returns before its data. The console is still
// stopped afterwards, and the boot then runs to its hand-off.
TEST(QemuRemote, IgnoredPacketsDataIsNotTyped) {
  STOPPED_MACHINE(M);
  const Bytes Go = {'g', 'o', '\r'};
  Bytes UnknownGroup = {0, 0, 0, 0, 0x99, 0, 0, 0};
  UnknownGroup.insert(UnknownGroup.end(), Go.begin(), Go.end());
  const std::pair<uint8_t, Bytes> Ignored[] = {{4, Go}, {REMOTE_WRITE_REGISTERS, UnknownGroup}};
  for (const auto &[Command, Data] : Ignored) {
    M.Qemu().Serial().Line().Write(
        RemoteFrameEncode(RemoteRequestBody(RemoteAddressing{}, Command, 0x31, Data)));
    EXPECT_EQ(M.Agent().GetName(), "EFI") << "still stopped, after command " << (int)Command;
  }
  EXPECT_EQ(M.RunToEnd(), SOUND_HAND_OFF);
}

TEST(QemuRemote, DetachKeepsTheConsoleUnlessFlag0x400) {
  {
    STOPPED_MACHINE(M);
    M.Agent().Connect();
    M.Agent().Detach();
    EXPECT_EQ(M.Agent().GetName(), "EFI") << "still in the console";
  }
  STOPPED_MACHINE(M);
  RemoteClient &A = M.Agent();
  A.Connect();
  const uint32_t Flags = M.Context() + offsetof(DEBUG_AGENT_CONTEXT, DebugFeatureFlags);
  Bytes Value = A.ReadMemory(Flags, 4);
  BytesPut32(Value.data(), BytesGet32(Value.data()) | FEATURE_BREAK_AFTER_MOVE);
  A.WriteMemory(Flags, Value);
  A.Detach();
  // The console ends and the machine runs; with the flag the agent breaks once
  // more right after its move to permanent memory, and answers there.
  EXPECT_TRUE(A.WaitPrompt(seconds(30), seconds(30))) << M.Console();
  EXPECT_GT(M.Context(), 0x01000000u) << "the block lies in permanent memory now";
  EXPECT_EQ(M.RunToEnd(), SOUND_HAND_OFF);
}

std::string Shell(const std::string &Command) {
  std::string Out;
  FILE *Pipe = popen(Command.c_str(), "r");
  char Buffer[4096];
  for (size_t Got; (Got = fread(Buffer, 1, sizeof Buffer, Pipe)) > 0;) Out.append(Buffer, Got);
  pclose(Pipe);
  return Out;
}

// peihost gdb booting Image, and stock GDB in batch mode against it running
// Commands (its -ex words); GDB's output.
struct GdbOnImage {
  GdbOnImage(const std::string &Image, const std::string &Commands,
             const std::vector<std::string> &Options = {})
      : Port(PeihostFreePort()), Bridge(Start(Image, Options)) {
    for (int Try = 0; Try < 600 && Bridge.Errors().find("listening") == std::string::npos; Try++)
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    if (Bridge.Errors().find("listening") == std::string::npos) {
      ADD_FAILURE() << "the bridge does not listen: " << Bridge.Errors();
      return;
    }
    Out = Shell("gdb -nx -batch -ex 'set pagination off' -ex 'target remote :" +
                std::to_string(Port) + "' " + Commands + " 2>&1");
  }
  PeihostProcess Start(const std::string &Image, const std::vector<std::string> &Options) {
    std::vector<std::string> Words = {
        "gdb", "--listen", std::to_string(Port), "--modules", Q35_MODULES_DIR, "--image", Image};
    Words.insert(Words.end(), Options.begin(), Options.end());
    return PeihostProcess::WithFiles(Words);
  }
  int Port;
  PeihostProcess Bridge;
  std::string Out;
};

class QemuRemoteLocked : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    // The same image with another unlock value: the marker no longer matches.
    Path_ = testing::TempDir() + "/q35-locked-" + std::to_string(getpid()) + ".fd";
    ASSERT_EQ(ProcessRun({PEIHOST_PATH, "fv", "build", "--layout", Q35_LAYOUT_PATH, "--modules",
                          Q35_MODULES_DIR, "--unlock-value", "0x0123456789ABCDEF", "--out", Path_}),
              0);
  }
  static void TearDownTestSuite() { unlink(Path_.c_str()); }
  static std::string Path_;
};
std::string QemuRemoteLocked::Path_;

TEST_F(QemuRemoteLocked, RefusesEveryChangeAndServesReads) {
  STOPPED_MACHINE(M, Path_);
  RemoteClient &A = M.Agent();
  A.Connect();
  const std::vector<std::pair<const char *, std::function<void()>>> Changes = {
      {"write registers", [&] { A.WriteRegisters(A.ReadRegisters()); }},
      {"write memory",
       [&] {
         A.WriteMemory(SCRATCH_RAM, {1, 2, 3});
       }},
      {"write port", [&] { A.WritePort(0x80, 1, 0x55); }},
      {"read port", [&] { A.ReadPort(0xCFC, 4); }},
      {"write MSR", [&] { A.WriteMsr(0x1B, A.ReadMsr(0x1B)); }},
      {"set breakpoint", [&] { A.SetBreakpoint(0xFFFFFFF0); }},
      {"remove breakpoint", [&] { A.RemoveBreakpoint(0xFFFFFFF0); }},
      {"watchpoint!",
       [&] {
         A.TextRequestOk("watchpoint!", {0x13, 0, 0, 0x10, 0});
       }},
      {"reset!", [&] { A.TextRequestOk("reset!", {'h'}, 1); }},
      {"reset", [&] { A.Reset(); }},
  };
  for (const auto &[Name, Change] : Changes) {
    try {
      Change();
      ADD_FAILURE() << Name << " was not refused";
    } catch (const RemoteRefused &Refused) {
      const bool Text = std::string(Name).back() == '!';
      EXPECT_EQ(Refused.Status, Text ? REMOTE_TEXT_REFUSED
                                : std::string(Name).find("breakpoint") != std::string::npos
                                    ? (Name[0] == 's' ? REMOTE_STATUS_BREAKPOINT_NOT_SET
                                                      : REMOTE_STATUS_BREAKPOINT_NOT_FOUND)
                                    : REMOTE_STATUS_REFUSED)
          << Name;
    }
  }
  EXPECT_EQ(A.ReadMemory(SCRATCH_RAM, 3), Bytes(3, 0));
  EXPECT_TRUE(A.TextRequestOk("bootlog!").Ok());
  ExpectEveryReplyAccountedFor(A);
  A.Detach();
  EXPECT_EQ(M.RunToEnd(), SOUND_HAND_OFF);
}

// peihost debug on --image, attached, continues from the console's stop and the
// machine runs to the end of its QEMU run: the session tells that end in the
// board's words, as peihost run does, and exits with run's status for it. The
// image without the demo producer leaves the consumer behind (0x16).
TEST(QemuRemoteDebugRunEnd, ContinueToTheEndOfTheRunTellsTheEndAsRunDoes) {
  const std::string Layout = testing::TempDir() + "/q35-no-producer-" + std::to_string(getpid());
  {
    std::ifstream In(Q35_LAYOUT_PATH);
    std::ofstream Out(Layout + ".layout");
    for (std::string Line; std::getline(In, Line);)
      if (Line.find("file DemoProducer ") == std::string::npos) Out << Line << "\n";
  }
  ASSERT_EQ(ProcessRun({PEIHOST_PATH, "fv", "build", "--layout", Layout + ".layout", "--modules",
                        Q35_MODULES_DIR, "--unlock-value", "0", "--out", Layout + ".fd"}),
            0);
  struct Case {
    std::string Image;
    int Status;
    std::string Words;
  };
  const Case Cases[] = {
      {Q35_IMAGE_PATH, 0, "the firmware reached the DXE IPL hand-off"},
      {Layout + ".fd", 1,
       std::string("the firmware ended the run with failure value 0x16: ") +
           BoardDebugExitText(DXE_IPL_EXIT_PEIMS_NOT_RUN)},
  };
  for (const Case &C : Cases) {
    PeihostProcess Debug =
        PeihostProcess::WithFiles({"debug", "--image", C.Image, "attach", ";", "continue"});
    EXPECT_EQ(Debug.Wait(seconds(120)), C.Status) << C.Image << Debug.Errors();
    EXPECT_EQ(Debug.Output(), "attached\n") << C.Image;
    EXPECT_NE(Debug.Errors().find("\npeihost debug: " + C.Words + "\n"), std::string::npos)
        << Debug.Errors();
    EXPECT_EQ(Debug.Errors().find("the line closed"), std::string::npos) << Debug.Errors();
  }
  unlink((Layout + ".layout").c_str());
  unlink((Layout + ".fd").c_str());
}

// Stock GDB through the bridge on the locked image: the bridge reads from the
// agent's block that the agent is locked and says so; a refused memory write is
// explained by "monitor why", a refused step on GDB's console; continue still
// runs the boot to its end.
TEST_F(QemuRemoteLocked, GdbSeesWhyAChangeIsRefused) {
  GdbOnImage Gdb(Path_, "-ex 'set {char}0x100000 = 1' -ex 'monitor why' -ex stepi -ex continue");
  const std::string &Out = Gdb.Out;
  PeihostProcess &Bridge = Gdb.Bridge;
  const std::string Locked =
      "refused: debug access is locked on this machine (the image's unlock marker does not match "
      "PEI_DEBUG_UNLOCK_VALUE)\n";
  EXPECT_NE(Out.find("Cannot access memory at address 0x100000\n"
                     "the agent's last refusal: write memory at 0x00100000: " +
                     Locked),
            std::string::npos)
      << Out;
  EXPECT_NE(Out.find("peihost gdb: step (the trap flag goes in through a register write): write "
                     "registers: " +
                     Locked),
            std::string::npos)
      << Out;
  EXPECT_NE(Out.find("exited with code 041"), std::string::npos) << Out;  // 33, the hand-off
  EXPECT_EQ(Bridge.Wait(seconds(20)), 0) << Bridge.Errors();
  EXPECT_NE(Bridge.Errors().find("peihost gdb: debug access is locked on this machine"),
            std::string::npos)
      << Bridge.Errors();
}

// Stock GDB, in batch mode, against peihost gdb booting the image.
TEST(QemuRemoteGdb, BreakContinueStepAndBacktraceWithSourceLines) {
  GdbOnImage Gdb(Q35_IMAGE_PATH,
                 "-ex 'info registers' -ex 'x/4xb 0xfffffff0' -ex 'break MemoryInitFound' -ex "
                 "continue -ex bt -ex stepi -ex 'info registers eip' -ex kill");
  const std::string &Out = Gdb.Out;
  PeihostProcess &Bridge = Gdb.Bridge;
  EXPECT_NE(Out.find("eip            0xff"), std::string::npos) << Out;
  EXPECT_NE(Out.find("cs             0x10"), std::string::npos) << Out;
  EXPECT_TRUE(std::regex_search(Out, std::regex("0xfffffff0:\t0x[0-9a-f]{2}\t0x[0-9a-f]{2}")));
  EXPECT_TRUE(
      std::regex_search(Out, std::regex("Breakpoint 1 at 0x[0-9a-f]+: file .*MemoryInit\\.cc")))
      << Out;
  EXPECT_TRUE(
      std::regex_search(Out, std::regex("Breakpoint 1, (0x[0-9a-f]+ in )?MemoryInitFound \\(\\)")))
      << Out << Bridge.Errors();
  EXPECT_TRUE(std::regex_search(
      Out,
      std::regex("#1  .*MemoryInitEntry \\(FileHeader=0x[0-9a-f]+, PeiServices=0x[0-9a-f]+\\) at "
                 ".*MemoryInit\\.cc:[0-9]+")))
      << Out;
  // The back-trace goes on into the core that called the PEIM.
  EXPECT_TRUE(
      std::regex_search(Out, std::regex("#2  0x[0-9a-f]+ in .*DispatchCurrentPeim .* at "
                                        ".*Foundation/Core/Pei/Dispatcher/Dispatcher\\.cc:[0-9]+")))
      << Out;
  EXPECT_TRUE(std::regex_search(Out, std::regex("#[0-9]+  0x[0-9a-f]+ in _ModuleEntryPoint ")))
      << Out;
  // stepi: one instruction on, still in the PEIM.
  EXPECT_TRUE(
      std::regex_search(Out, std::regex("\neip +0x[0-9a-f]+ +0x[0-9a-f]+ <MemoryInitEntry")))
      << Out;
  EXPECT_EQ(Bridge.Wait(seconds(20)), 0) << Bridge.Errors();
}

// GDB on a line at 115200 baud, as a board gives it: the first hour's commands
// give what they give on QEMU's own line.
TEST(QemuRemoteGdb, TheSessionAtABoardsBaudRate) {
  GdbOnImage Gdb(Q35_IMAGE_PATH,
                 "-ex 'break DemoConsumerEntry' -ex continue -ex bt -ex next -ex 'stepi 4' "
                 "-ex 'info registers eip' -ex 'x/4xw $esp' -ex finish -ex detach",
                 {"--baud", "115200"});
  const std::string &Out = Gdb.Out;
  EXPECT_TRUE(
      std::regex_search(Out, std::regex("Breakpoint 1, (0x[0-9a-f]+ in )?DemoConsumerEntry")))
      << Out << Gdb.Bridge.Errors();
  EXPECT_TRUE(std::regex_search(Out, std::regex("#1  0x[0-9a-f]+ in .*DispatchCurrentPeim")))
      << Out;
  // next leaves DemoConsumerEntry for its caller; the steps go on there.
  EXPECT_TRUE(std::regex_search(Out, std::regex("\neip +0x[0-9a-f]+ +0x[0-9a-f]+ <DispatchPeims")))
      << Out;
  EXPECT_TRUE(std::regex_search(Out, std::regex("0x[0-9a-f]+:\t0x[0-9a-f]{8}\t0x[0-9a-f]{8}")))
      << Out;
  // finish comes back in the dispatcher that called the PEIM.
  EXPECT_TRUE(
      std::regex_search(Out, std::regex("\nDispatchPeims \\(.*\\) at .*Dispatcher\\.cc:[0-9]+\n")))
      << Out;
  EXPECT_NE(Out.find("[Inferior 1 (Remote target) detached]"), std::string::npos) << Out;
  // After the detach the bridge waits for the next GDB, until it is told to end.
  Gdb.Bridge.Signal(SIGTERM);
  EXPECT_EQ(Gdb.Bridge.Wait(seconds(20)), 0) << Gdb.Bridge.Errors();
}

// stepi at the INT 0x21 of a PEIM's service call, in stock GDB: one instruction
// on, right after the INT, where the boot used to run on to its end.
TEST(QemuRemoteGdb, StepiOverTheServiceInterrupt) {
  char Break[64];
  const uint32_t Call = FunctionAddress("DxeIpl", "AgentServiceCall");
  std::snprintf(Break, sizeof Break, "-ex 'hbreak *0x%x' ", Call);
  GdbOnImage Gdb(Q35_IMAGE_PATH, std::string(Break) +
                                     "-ex continue -ex delete -ex stepi -ex 'info registers eip' "
                                     "-ex kill");
  const std::string &Out = Gdb.Out;
  char Eip[64];
  std::snprintf(Eip, sizeof Eip, "\neip            0x%x ", Call + 2);
  EXPECT_NE(Out.find(Eip), std::string::npos) << Out << Gdb.Bridge.Errors();
  EXPECT_EQ(Out.find("exited with code"), std::string::npos) << Out;
  EXPECT_EQ(Gdb.Bridge.Wait(seconds(20)), 0) << Gdb.Bridge.Errors();
}

// A watchpoint on a local of DemoConsumerCheck set at its first instruction,
// where the word still lies below the stack pointer: the agent's entry writes it
// on every stop (the processor's frame, the stub's pushes, the record), and its
// first writes, made before the entry clears the debug registers, used to raise
// a trap inside the entry stubs that GDB took for the program leaving the block.
// Now the watchpoint stops where the program writes the word: LocatePpi storing
// the descriptor it found, as QEMU's own gdbstub shows it (the word read 0 when
// the program cleared it first; the agent's residue before that is not the
// program's, so the value GDB first remembers differs from QEMU's).
TEST(QemuRemoteGdb, WatchpointBelowTheStackStopsWhereTheProgramWritesIt) {
  GdbOnImage Gdb(Q35_IMAGE_PATH,
                 "-ex 'break DemoConsumerCheck' -ex continue -ex 'watch Descriptor' -ex continue "
                 "-ex continue -ex 'p Descriptor' -ex kill");
  const std::string &Out = Gdb.Out;
  EXPECT_EQ(Out.find("left the block"), std::string::npos) << Out;
  EXPECT_EQ(Out.find("SIGTRAP"), std::string::npos) << Out;
  std::smatch Found;
  ASSERT_TRUE(
      std::regex_search(Out, Found,
                        std::regex("Old value = \\(EFI_PEI_PPI_DESCRIPTOR \\*\\) 0x0\n"
                                   "New value = \\(EFI_PEI_PPI_DESCRIPTOR \\*\\) (0x[0-9a-f]+)\n"
                                   "LocatePpi \\(")))
      << Out;
  EXPECT_NE(Found[1], "0x0");
  EXPECT_NE(Out.find("(EFI_PEI_PPI_DESCRIPTOR *) " + Found[1].str() + "\n"), std::string::npos)
      << "p Descriptor";
  EXPECT_EQ(Gdb.Bridge.Wait(seconds(20)), 0) << Gdb.Bridge.Errors();
}

// Mixed requests, each checked against what the machine holds: none lost, every
// reply the one to its request.
TEST(QemuRemoteSoak, TenThousandMixedRequests) {
  STOPPED_MACHINE(M);
  RemoteClient &A = M.Agent();
  A.Connect();
  const Bytes Image = FileRead(Q35_IMAGE_PATH);
  const uint32_t Base = (uint32_t)(FOUR_GIB - Image.size());
  Bytes Ram(4096);
  std::mt19937 Random(7);
  for (uint8_t &Byte : Ram) Byte = (uint8_t)Random();
  A.WriteMemory(SCRATCH_RAM, Ram);
  const RemoteIa32Registers Registers = A.ReadRegisters();
  for (int Request = 0; Request < 10000; Request++) {
    switch (Random() % 6) {
      case 0: {
        const uint32_t Offset = Random() % (uint32_t)(Image.size() - 1024),
                       Count = 1 + Random() % 1024;
        ASSERT_EQ(A.ReadMemory(Base + Offset, Count),
                  Bytes(Image.begin() + Offset, Image.begin() + Offset + Count))
            << Request;
        break;
      }
      case 1: {
        const uint32_t Offset = Random() % 4000;
        const Bytes Piece = {(uint8_t)Random(), 0x0A, 0xFA, (uint8_t)Random()};
        A.WriteMemory(SCRATCH_RAM + Offset, Piece);
        std::copy(Piece.begin(), Piece.end(), Ram.begin() + Offset);
        ASSERT_EQ(A.ReadMemory(SCRATCH_RAM + Offset, 4), Piece) << Request;
        break;
      }
      case 2:
        ASSERT_EQ(A.ReadRegisters(), Registers) << Request;
        break;
      case 3:
        A.WritePort(0xCF8, 4, LPC_CONFIG);
        ASSERT_EQ(A.ReadPort(0xCFC, 4), ICH9_LPC_ID) << Request;
        break;
      case 4:
        ASSERT_EQ(A.TextRequestOk("bootlog!").U32(7), 4096u) << Request;
        break;
      default:
        ASSERT_EQ(A.GetName(), "EFI") << Request;
        break;
    }
  }
  EXPECT_EQ(A.ReadMemory(SCRATCH_RAM, 4096), Ram);
  ExpectEveryReplyAccountedFor(A);
}

}  // namespace
