// peihost debug and peihost gdb as a person runs them, against a fake agent whose
// memory is the real flash image: the debug commands' output, and stock GDB in
// batch mode through the bridge (registers, memory, a breakpoint on a board
// PEIM's function by name, continue, stepi, bt with names and source lines,
// watchpoints, detach).
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <termios.h>

#include <fstream>
#include <regex>
#include <thread>

#include "Jq.h"
#include "tests/helpers/FakeAgent.h"
#include "tests/helpers/PeihostProcess.h"
#include "tools/base/FileIo.h"
#include "tools/base/HexText.h"
#include "tools/image/inspect/FlashModules.h"
#include "tools/image/module/Elf.h"

namespace peihost {
namespace {

using std::chrono::seconds;

constexpr uint64_t FOUR_GIB = 0x100000000ull;

// The flash image as the machine shows it at the top of 4 GiB.
struct Flash {
  Bytes Image = FileRead(Q35_IMAGE_PATH);
  uint32_t Base = (uint32_t)(FOUR_GIB - Image.size());
  uint8_t At(uint32_t Address) const { return Address >= Base ? Image[Address - Base] : 0; }
  // Where a module's function lies: its image base plus the symbol's value.
  uint32_t Function(const std::string &Module, const std::string &Name) const {
    FlashRead Read = [&](uint32_t Address, uint32_t Count) {
      Bytes Out;
      for (uint64_t A = Address; A < (uint64_t)Address + Count && A < FOUR_GIB; A++)
        Out.push_back(At((uint32_t)A));
      return Out;
    };
    for (const FlashVolumeFound &Volume : FlashVolumesFind(Read, Base))
      for (const FlashModule &Found :
           FlashModulesInVolume(Read(Volume.Address, Volume.Length), Volume.Address))
        if (Found.Name == Module + ".elf") {
          const ElfModule Elf = ElfLoad(std::string(MODULES_DIR) + "/" + Found.Name);
          if (const ElfSymbol *Symbol = Elf.Symbol(Name)) return Found.ImageBase + Symbol->Value;
        }
    ADD_FAILURE() << Module << " " << Name << " not found";
    return 0;
  }
};

class RemoteToolsTest : public testing::Test {
 protected:
  RemoteToolsTest() {
    Agent_.With([this](FakeMachine &M) {
      M.Backing = [this](uint32_t Address) { return Flash_.At(Address); };
      M.Registers = {
          0x11, 0x22, 0x33, 0x44, 0,   0, 0x00BFFF00, 0x00BFFEF0, 0x18, 0x46, Flash_.Base + 0x100,
          0x10, 0x18, 0x18, 0x18, 0x18};
    });
    // The machine runs to the first armed slot, or takes one step with the trap flag.
    Agent_.OnContinue([](FakeMachine &M) -> std::optional<uint32_t> {
      if (M.Registers[9] & 0x100) {
        M.Registers[9] &= ~0x100u;
        M.Registers[10] += 1;
        M.Dr6 = 0x4000;
        return 1;
      }
      for (int N = 0; N < 4; N++) {
        const FakeSlot &S = M.Slots[N];
        if (!S.Valid || !S.Enabled) continue;
        if (S.Type == 1) M.Write8(S.Address, 0x5A), M.Registers[10] += 7;
        if (S.Type == 0) M.Registers[10] = S.Address;
        M.Dr6 = 1u << N;
        return 1;
      }
      return std::nullopt;
    });
  }

  Flash Flash_;
  FakeAgent Agent_;
};

TEST_F(RemoteToolsTest, DebugCommandsPrintWhatTheAgentAnswers) {
  PeihostProcess Debug = PeihostProcess::WithFiles(
      {"debug",   Agent_.Path(), "attach",   ";",     "info",     ";",      "regs",    ";",
       "read",    "0xFFFFFFF0",  "16",       ";",     "write",    "0x1000", "0a0b",    "fa",
       ";",       "read",        "0x1000",   "3",     ";",        "inl",    "0xcfc",   ";",
       "break",   "0xFFFC1000",  ";",        "watch", "0x2000",   "4",      ";",       "list",
       ";",       "cpuid",       "0",        ";",     "stubinfo", ";",      "rominfo", ";",
       "bootlog", ";",           "continue", ";",     "detach"});
  ASSERT_EQ(Debug.Wait(seconds(30)), 0) << Debug.Errors();
  const std::string Out = Debug.Output();
  EXPECT_NE(Out.find("attached\nname EFI\ntarget IA32 context"), std::string::npos) << Out;
  EXPECT_NE(Out.find("eip    0x"), std::string::npos) << Out;
  char Top[64];
  std::snprintf(Top, sizeof Top, "0xFFFFFFF0: %02x %02x", Flash_.At(0xFFFFFFF0),
                Flash_.At(0xFFFFFFF1));
  EXPECT_NE(Out.find(Top), std::string::npos) << Out;
  EXPECT_NE(Out.find("0x00001000: 0a 0b fa"), std::string::npos) << Out;
  EXPECT_NE(Out.find("0xFFFFFFFF"), std::string::npos) << Out;  // no device at 0xCFC here
  EXPECT_NE(Out.find("[0] 0xFFFC1000 exe 1 enabled\n[1] 0x00002000 wr 4 enabled"),
            std::string::npos)
      << Out;
  EXPECT_NE(Out.find("eax 0x0000000D ebx 0x756E6547"), std::string::npos) << Out;
  EXPECT_NE(Out.find("Q35 PEI foundation 0.1"), std::string::npos) << Out;
  // In words, the place named from the core's symbols: 0xFFFC1000 lies in the core.
  EXPECT_TRUE(std::regex_search(Out, std::regex("\nstopped: hardware breakpoint at [A-Za-z_0-9]+ "
                                                "\\([a-zA-Z/]+\\.cc:[0-9]+\\); slot 0, vector 1, "
                                                "EIP 0xFFFC1000\n")))
      << Out;
  EXPECT_NE(Debug.Errors().find("Exception 3 occurred"), std::string::npos);
}

// With --json each command answers with one JSON object a line, which jq reads:
// the words, ok, the lines a person would see, and what was read, in numbers.
TEST_F(RemoteToolsTest, DebugJsonAnswersOneObjectACommandForJq) {
  PeihostProcess Debug = PeihostProcess::WithFiles(
      {"debug",    "--json",     Agent_.Path(), "attach", ";",     "regs",       ";",
       "read",     "0xFFFFFFF0", "4",           ";",      "break", "0xFFFC1000", ";",
       "continue", ";",          "list",        ";",      "cpuid", "0"});
  ASSERT_EQ(Debug.Wait(seconds(30)), 0) << Debug.Errors();
  const std::string Out = Debug.Output();
  EXPECT_TRUE(JqHolds(Out,
                      "length == 7 and all(.[]; .ok) and ([.[].command] == "
                      "[\"attach\", \"regs\", \"read\", \"break\", \"continue\", "
                      "\"list\", \"cpuid\"])",
                      true));
  EXPECT_TRUE(JqHolds(Out,
                      ".[1].registers.eip == " + std::to_string(Flash_.Base + 0x100) +
                          " and .[1].registers.eax == 17 and (.[1].lines | length) == 4",
                      true));
  EXPECT_TRUE(JqHolds(
      Out,
      ".[2].address == 4294967280 and .[2].bytes == [" + std::to_string(Flash_.At(0xFFFFFFF0)) +
          "," + std::to_string(Flash_.At(0xFFFFFFF1)) + "," +
          std::to_string(Flash_.At(0xFFFFFFF2)) + "," + std::to_string(Flash_.At(0xFFFFFFF3)) + "]",
      true));
  EXPECT_TRUE(JqHolds(Out,
                      ".[4].stopped.eip == 4294709248 and .[4].stopped.slot == 0 and "
                      "(.[4].stopped.text | startswith(\"hardware breakpoint at \")) and "
                      ".[5].slots[0] == {\"slot\": 0, \"address\": 4294709248, \"type\": "
                      "\"exe\", \"length\": 1, \"enabled\": true} and "
                      ".[6].cpuid.ebx == 1970169159",
                      true));
  EXPECT_NE(Debug.Errors().find("Exception 3 occurred"), std::string::npos) << "console text";
}

// The places of the machine's modules in JSON: the stop's, break's, each frame of
// bt, symbol's answer by number and by name, as the modules' symbol objects.
TEST_F(RemoteToolsTest, DebugJsonNamesThePlacesItShows) {
  const uint32_t Entry = Flash_.Function("DxeIpl", "DxeIplEntry");
  PeihostProcess Debug = PeihostProcess::WithFiles(
      {"debug", "--json", Agent_.Path(), "attach", ";", "break", "0xFFFC1000", ";", "continue", ";",
       "bt", ";", "symbol", "0xFFFC1000", ";", "symbol", "DxeIplEntry"});
  ASSERT_EQ(Debug.Wait(seconds(30)), 0) << Debug.Errors();
  const std::string Out = Debug.Output();
  // 0xFFFC1000 lies in the core: its function and line, as the stop's words say.
  EXPECT_TRUE(JqHolds(Out, R"jq(
      .[2].stopped as $at | $at.symbol as $place |
      $place.module == "PeiCore" and $place.address == 4294709248 and
      ($place.function | length) > 0 and
      $at.text == "hardware breakpoint at \($place.function) (\($place.file):\($place.line)); " +
                  "slot 0, vector 1, EIP 0xFFFC1000" and
      .[1].address == 4294709248 and .[1].symbol == $place and
      .[3].frames[0].address == 4294709248 and .[3].frames[0].symbol == $place and
      (.[3].frames[0].where | startswith("EBP ")) and (.[3].more | not) and .[3].broken == null and
      .[4].address == 4294709248 and .[4].symbol == $place)jq",
                      true));
  EXPECT_TRUE(JqHolds(Out,
                      ".[5] | .address == " + std::to_string(Entry) + R"jq( and
      .symbol.module == "DxeIpl" and .symbol.function == "DxeIplEntry" and
      .symbol.file == "modules/DxeIpl/DxeIpl.cc" and
      .lines == ["DxeIplEntry is )jq" +
                          HexText(Entry, 8) +
                          R"jq(, DxeIplEntry (\(.symbol.file):\(.symbol.line))"])jq",
                      true));
}

// A command that fails still answers in JSON, ok false with the error, before
// the session ends with 1.
TEST_F(RemoteToolsTest, DebugJsonSaysAFailureInTheAnswer) {
  Agent_.With([](FakeMachine &M) { M.DebugAccessAllowed = false; });
  PeihostProcess Debug = PeihostProcess::WithFiles(
      {"debug", "--json", Agent_.Path(), "info", ";", "write", "0x1000", "00", ";", "regs"});
  EXPECT_EQ(Debug.Wait(seconds(30)), std::optional<int>(1)) << Debug.Errors();
  EXPECT_TRUE(JqHolds(Debug.Output(),
                      "length == 2 and .[0].ok and (.[1] | .ok == false and .command == "
                      "\"write\" and (.error | contains(\"refused: debug access is locked\")))",
                      true));
}

// The type code comes back as the key's name does: its first character most
// significant.
TEST_F(RemoteToolsTest, DebugSmcKeyInfoAndRead) {
  Agent_.With([](FakeMachine &M) { M.SmcKeys["STDK"] = {"ui8 ", 0x90, {0x03}}; });
  PeihostProcess Debug =
      PeihostProcess::WithFiles({"debug", "--reply-timeout", "5", Agent_.Path(), "smckeyinfo",
                                 "STDK", ";", "smckeyread", "STDK"});
  ASSERT_EQ(Debug.Wait(seconds(30)), 0) << Debug.Errors();
  EXPECT_EQ(Debug.Output(),
            "STDK: type 'ui8 ', 1 bytes, attributes 0x90\n"
            "0x00000000: 03" +
                std::string(47, ' ') + ".\n");
}

TEST_F(RemoteToolsTest, DebugRefusalsAreClearErrors) {
  Agent_.With([](FakeMachine &M) { M.DebugAccessAllowed = false; });
  PeihostProcess Debug =
      PeihostProcess::WithFiles({"debug", Agent_.Path(), "write", "0x1000", "00"});
  EXPECT_EQ(Debug.Wait(seconds(30)), 1);
  EXPECT_NE(Debug.Errors().find("write memory at 0x00001000: refused: debug access is locked"),
            std::string::npos)
      << Debug.Errors();
  PeihostProcess Smc = PeihostProcess::WithFiles({"debug", Agent_.Path(), "smckeyinfo", "STDK"});
  EXPECT_EQ(Smc.Wait(seconds(30)), 1);
  EXPECT_NE(Smc.Errors().find("smckeyinfo! answered NO!"), std::string::npos) << Smc.Errors();
}

// The processor ignores the low address bits of a longer range: a misaligned one
// would watch other bytes than asked. It is an argument the command cannot take: a
// usage error, exit 2.
TEST_F(RemoteToolsTest, DebugWatchOfAMisalignedRangeIsAnError) {
  PeihostProcess Debug =
      PeihostProcess::WithFiles({"debug", Agent_.Path(), "watch", "0x2002", "4"});
  EXPECT_EQ(Debug.Wait(seconds(30)), 2);
  EXPECT_NE(Debug.Errors().find("a watched range of 4 bytes starts at a multiple of 4"),
            std::string::npos)
      << Debug.Errors();
  EXPECT_FALSE(Agent_.With([](FakeMachine &M) { return M.Slots[0].Valid; }));
}

TEST_F(RemoteToolsTest, DebugPromptForAPerson) {
  PeihostProcess Debug = PeihostProcess::OnTerminal({"debug", Agent_.Path()});
  ASSERT_TRUE(Debug.WaitForScreen("(peihost) ", seconds(30))) << Debug.Screen();
  Debug.Type("regs\n");
  EXPECT_TRUE(Debug.WaitForScreen("eip    0x", seconds(10))) << Debug.Screen();
  Debug.Type("frobnicate\n");
  EXPECT_TRUE(Debug.WaitForScreen("error: no command 'frobnicate' (help lists them)", seconds(10)));
  Debug.Type("reset h\n");
  EXPECT_TRUE(Debug.WaitForScreen("reset\r\nthe line closed", seconds(10))) << Debug.Screen();
  EXPECT_EQ(Debug.Wait(seconds(10)), 1) << "a command of the session failed";
  EXPECT_EQ(Agent_.With([](FakeMachine &M) { return M.ResetValues; }),
            (std::vector<uint8_t>{2, 14}));
}

// Commands piped in rather than typed: several lines in one read, a blank one,
// and a last line without its line feed.
TEST_F(RemoteToolsTest, DebugReadsCommandsPipedOnItsInput) {
  const std::string Input = testing::TempDir() + "/debug-input-" + std::to_string(getpid());
  { std::ofstream(Input) << "info\n\nregs\nread 0x1000 2"; }
  PeihostProcess Debug = PeihostProcess::WithFiles({"debug", Agent_.Path()}, Input);
  ASSERT_EQ(Debug.Wait(seconds(30)), 0) << Debug.Errors();
  unlink(Input.c_str());
  const std::string Out = Debug.Output();
  EXPECT_EQ(Out.find("name EFI\n"), 0u) << Out;
  EXPECT_NE(Out.find("\neax    0x00000011  ebx    0x00000022"), std::string::npos) << Out;
  EXPECT_NE(Out.find("\n0x00001000: 00 00 "), std::string::npos) << Out;
  EXPECT_EQ(Out.find("(peihost)"), std::string::npos) << "no prompt for a pipe";
}

// A session leaves the agent as it found it: detached when a script ends, also
// on a failed command (exit 1), unless --stay-attached asks to keep the attachment.
// A script with a word that is no command is refused whole (exit 2).
TEST_F(RemoteToolsTest, DebugScriptDetachesWhenItEnds) {
  struct Case {
    std::vector<std::string> Words;
    int Status;
    bool Attached;
  };
  const Case Cases[] = {
      {{"attach", ";", "regs"}, 0, false},
      {{"attach", ";", "smckeyinfo", "NONE"}, 1, false},  // refused: no such key
      {{"attach", ";", "frobnicate"}, 2, false},          // refused before the line opens
      {{"--stay-attached", "attach"}, 0, true},
  };
  for (const Case &C : Cases) {
    std::vector<std::string> Words = {"debug"};
    const bool Option = C.Words[0].rfind("--", 0) == 0;
    if (Option) Words.push_back(C.Words[0]);
    Words.push_back(Agent_.Path());
    Words.insert(Words.end(), C.Words.begin() + (Option ? 1 : 0), C.Words.end());
    PeihostProcess Debug = PeihostProcess::WithFiles(Words);
    EXPECT_EQ(Debug.Wait(seconds(30)), C.Status) << Words[2] << Debug.Errors();
    EXPECT_EQ(Agent_.HostAttached(), C.Attached) << Words[2] << Debug.Errors();
  }
}

// A person's session detaches at the end of its input (Ctrl-D) and when a signal
// (Ctrl-C) ends it.
TEST_F(RemoteToolsTest, DebugPromptDetachesAtTheEndOfInputAndOnASignal) {
  for (const bool Signal : {false, true}) {
    PeihostProcess Debug = PeihostProcess::OnTerminal({"debug", Agent_.Path()});
    ASSERT_TRUE(Debug.WaitForScreen("(peihost) ", seconds(30))) << Debug.Screen();
    Debug.Type("attach\n");
    ASSERT_TRUE(Debug.WaitForScreen("attached\r\n(peihost) ", seconds(10))) << Debug.Screen();
    ASSERT_TRUE(Agent_.HostAttached());
    if (Signal)
      Debug.Signal(SIGINT);
    else
      Debug.Type("\x04");
    EXPECT_EQ(Debug.Wait(seconds(20)), Signal ? 1 : 0) << Debug.Screen();
    EXPECT_FALSE(Agent_.HostAttached()) << Debug.Screen();
    if (Signal) {
      EXPECT_NE(Debug.Screen().find("stopped by signal 2"), std::string::npos);
    }
  }
}

// The prompt is written once the terminal is in the editor's mode: a key typed the
// moment the prompt shows is the editor's. Before, the prompt came first, and a
// Ctrl-D typed in between was the terminal's own end of file, which the editor
// never sees (the session hung at its prompt). The screen's output is held
// (Ctrl-S) before peihost writes anything, so the prompt's write waits there and
// the terminal's mode shows what was done before it.
TEST_F(RemoteToolsTest, DebugPromptIsWrittenOnceTheTerminalIsTheEditors) {
  PeihostProcess Debug = PeihostProcess::OnTerminal({"debug", Agent_.Path()}, true);
  Debug.Type("\x13");
  const auto Deadline = std::chrono::steady_clock::now() + seconds(20);
  while ((Debug.TerminalMode().c_lflag & ICANON) && std::chrono::steady_clock::now() < Deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_FALSE(Debug.TerminalMode().c_lflag & ICANON) << Debug.Errors();
  Debug.Type("\x11");
  ASSERT_TRUE(Debug.WaitForScreen("(peihost) ", seconds(30))) << Debug.Screen() << Debug.Errors();
  Debug.Type("\x04");
  EXPECT_EQ(Debug.Wait(seconds(20)), std::optional<int>(0)) << Debug.Screen() << Debug.Errors();
}

// A session that died attached leaves the agent announcing its stops to no one:
// the next session's continue takes the attachment over, reports the stop, and
// detaches at its end.
TEST_F(RemoteToolsTest, DebugContinueTakesOverAnAttachmentWhoseHostHasGone) {
  {
    PeihostProcess Gone =
        PeihostProcess::WithFiles({"debug", Agent_.Path(), "attach", ";", "wait", "60"});
    for (int Try = 0; Try < 300 && !Agent_.HostAttached(); Try++)
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    ASSERT_TRUE(Agent_.HostAttached()) << Gone.Errors();
    Gone.Signal(SIGKILL);
    Gone.Wait(seconds(10));
  }
  PeihostProcess Debug =
      PeihostProcess::WithFiles({"debug", Agent_.Path(), "break", "0xFFFC1000", ";", "continue"});
  ASSERT_EQ(Debug.Wait(seconds(30)), 0) << Debug.Errors();
  EXPECT_NE(Debug.Output().find("stopped: hardware breakpoint at "), std::string::npos)
      << Debug.Output() << Debug.Errors();
  EXPECT_NE(Debug.Errors().find("the agent was still attached to a host that has gone"),
            std::string::npos)
      << Debug.Errors();
  EXPECT_FALSE(Agent_.HostAttached());
}

// debug, gdb and log each drive one machine: a LINE, or a QEMU they boot from
// --image; neither or both is a usage error (exit 2), and a missing image or line
// is named (a failure found, exit 1).
TEST(MachineLineTest, EachLineCommandTakesOneLineOrOneImage) {
  struct Case {
    std::vector<std::string> Words;
    int Status;
    std::string Error;
  };
  const std::string Missing = testing::TempDir() + "/no-such.fd";
  const std::string Neither = "the machine is needed: its LINE or --image IMAGE";
  const std::string Both = "--image and the LINE 'unix:/x': give one machine";
  const Case Cases[] = {
      {{"debug"}, 2, Neither},
      {{"gdb", "--listen", "0"}, 2, Neither},
      {{"gdb", "--listen", "0", "--image", Missing, "unix:/x"}, 2, Both},
      {{"log"}, 2, Neither},
      {{"log", "--image", Missing, "unix:/x"}, 2, Both},
      {{"debug", "--image", Missing, "regs"}, 1, Missing + ": no such image"},
      {{"log", "--image", Missing}, 1, Missing + ": no such image"},
      {{"gdb", "--listen", "0", Missing}, 1, "'" + Missing + "': no such socket or device"},
  };
  for (const Case &C : Cases) {
    PeihostProcess Tool = PeihostProcess::WithFiles(C.Words);
    EXPECT_EQ(Tool.Wait(seconds(30)), C.Status) << C.Words[0] << " " << C.Error;
    EXPECT_NE(Tool.Errors().find("peihost " + C.Words[0] + ": " + C.Error), std::string::npos)
        << Tool.Errors();
  }
}

// Stock GDB against the bridge, in batch mode.
class GdbBridgeTest : public RemoteToolsTest {
 protected:
  std::string RunGdb(const std::vector<std::string> &Commands,
                     const std::vector<std::string> &Options = {}) {
    const int Port = PeihostFreePort();
    std::vector<std::string> Words = {"gdb", "--listen", std::to_string(Port), "--modules",
                                      MODULES_DIR};
    Words.insert(Words.end(), Options.begin(), Options.end());
    Words.push_back(Agent_.Path());
    PeihostProcess Bridge = PeihostProcess::WithFiles(Words);
    // GDB retries a refused connection while the bridge starts; the bridge serves
    // one GDB after another until it is told to end.
    std::vector<std::string> Gdb = {"gdb",
                                    "-nx",
                                    "-batch",
                                    "-ex",
                                    "set pagination off",
                                    "-ex",
                                    "set confirm off",
                                    "-ex",
                                    "target remote :" + std::to_string(Port)};
    for (const std::string &Command : Commands) Gdb.insert(Gdb.end(), {"-ex", Command});
    std::string Line;
    for (const std::string &Word : Gdb) Line += "'" + Word + "' ";
    const std::string Output = Run(Line + "2>&1");
    Bridge.Signal(SIGTERM);
    EXPECT_EQ(Bridge.Wait(seconds(20)), 0) << Bridge.Errors();
    BridgeErrors_ = Bridge.Errors();
    return Output;
  }
  static std::string Run(const std::string &Command) {
    std::string Out;
    FILE *Pipe = popen(Command.c_str(), "r");
    char Buffer[4096];
    size_t Got;
    while ((Got = fread(Buffer, 1, sizeof Buffer, Pipe)) > 0) Out.append(Buffer, Got);
    pclose(Pipe);
    return Out;
  }
  std::string BridgeErrors_;
};

TEST_F(GdbBridgeTest, RegistersMemoryBreakpointStepAndBacktrace) {
  const uint32_t Found = Flash_.Function("MemoryInit", "MemoryInitEntry");
  char Eip[32], Bytes4[64];
  std::snprintf(Eip, sizeof Eip, "0x%x", Flash_.Base + 0x100);
  std::snprintf(Bytes4, sizeof Bytes4, "0x%02x\t0x%02x", Flash_.At(0xFFFFFFF0),
                Flash_.At(0xFFFFFFF1));
  const std::string Out =
      RunGdb({"info registers", "x/2xb 0xfffffff0", "x/2xb 0x3000", "set {char}0x3001 = 0x42",
              "x/2xb 0x3000", "break MemoryInitFound", "continue", "bt", "stepi",
              "info registers eip", "detach"});
  EXPECT_NE(Out.find(std::string("eip            ") + Eip), std::string::npos)
      << Out << BridgeErrors_;
  EXPECT_NE(Out.find("eax            0x11"), std::string::npos) << Out;
  EXPECT_NE(Out.find(Bytes4), std::string::npos) << Out;
  // A write is read back, not the line read ahead before it.
  EXPECT_NE(Out.find("0x3000:\t0x00\t0x00\n0x3000:\t0x00\t0x42"), std::string::npos) << Out;
  EXPECT_TRUE(std::regex_search(
      Out, std::regex("Breakpoint 1 at 0x[0-9a-f]+: file .*MemoryInit\\.cc, line [0-9]+")))
      << Out;
  EXPECT_TRUE(std::regex_search(
      Out,
      std::regex(
          "Breakpoint 1, (0x[0-9a-f]+ in )?MemoryInitFound \\(\\) at .*MemoryInit\\.cc:[0-9]+")))
      << Out << BridgeErrors_;
  EXPECT_TRUE(std::regex_search(
      Out, std::regex("#0  (0x[0-9a-f]+ in )?MemoryInitFound \\(\\) at .*MemoryInit\\.cc:[0-9]+\n"
                      "#1  .*MemoryInitEntry \\(.*\\) at .*MemoryInit\\.cc:[0-9]+")))
      << Out;
  // MemoryInitFound is inlined into the entry: the breakpoint sits a few bytes
  // into it. The step moved one byte on.
  std::smatch Set;
  ASSERT_TRUE(std::regex_search(Out, Set, std::regex("Breakpoint 1 at 0x([0-9a-f]+)")));
  const uint32_t Slot = (uint32_t)std::stoul(Set[1], nullptr, 16);
  EXPECT_GE(Slot, Found);
  EXPECT_LT(Slot, Found + 0x40);
  char Stepped[32];
  std::snprintf(Stepped, sizeof Stepped, "0x%x", Slot + 1);
  EXPECT_NE(Out.find(std::string("eip            ") + Stepped), std::string::npos) << Out;
  // GDB took its breakpoint out before it detached.
  EXPECT_FALSE(Agent_.With([](FakeMachine &M) { return M.Slots[0].Valid; }));
  EXPECT_FALSE(Agent_.HostAttached());
  EXPECT_NE(BridgeErrors_.find("module MemoryInit.elf at 0x"), std::string::npos) << BridgeErrors_;
}

// --flash FILE: once the machine shows FILE's bytes where another image would
// differ, no byte of the flash crosses the line again. The same build with another
// unlock value differs in the marker alone: it is not trusted, and GDB reads the
// machine's flash through the agent.
TEST_F(GdbBridgeTest, AFlashFileServesTheFlashOnceTheMachineShowsItsBytes) {
  constexpr uint32_t MARKER = 0xFFFFFF80, CODE = 0xFFFC1000;
  Bytes Other = Flash_.Image;
  Other[MARKER - Flash_.Base] ^= 0xFF;
  const std::string OtherPath = testing::TempDir() + "/other-" + std::to_string(getpid()) + ".fd";
  FileWrite(OtherPath, Other);
  char Marker[64];
  std::snprintf(Marker, sizeof Marker, "0xffffff80:\t0x%02x\t0x%02x", Flash_.At(MARKER),
                Flash_.At(MARKER + 1));
  for (const auto &[File, Trusted] :
       std::vector<std::pair<std::string, bool>>{{Q35_IMAGE_PATH, true}, {OtherPath, false}}) {
    const size_t Before = Agent_.Reads().size();
    const std::string Out =
        RunGdb({"x/2xb 0xffffff80", "x/4xb 0xfffc1000", "detach"}, {"--flash", File});
    EXPECT_NE(Out.find(Marker), std::string::npos) << File << "\n" << Out;
    EXPECT_NE(BridgeErrors_.find(Trusted ? "the flash holds " + File
                                         : "--flash " + File + " is not what the flash holds"),
              std::string::npos)
        << BridgeErrors_;
    const std::vector<std::pair<uint32_t, uint32_t>> Reads = Agent_.Reads();
    bool CodeRead = false;
    for (size_t At = Before; At < Reads.size(); At++)
      CodeRead = CodeRead || (Reads[At].first <= CODE && CODE - Reads[At].first < Reads[At].second);
    EXPECT_EQ(CodeRead, !Trusted) << File;
  }
  unlink(OtherPath.c_str());
}

TEST_F(GdbBridgeTest, WatchpointStopNamesTheWatchedAddress) {
  const std::string Out = RunGdb({"watch *(int *)0x2000", "continue", "detach"});
  EXPECT_NE(Out.find("Hardware watchpoint 1: *(int *)0x2000"), std::string::npos) << Out;
  EXPECT_NE(Out.find("New value = 90"), std::string::npos) << Out << BridgeErrors_;
  EXPECT_NE(Out.find("Old value = 0"), std::string::npos) << Out;
  EXPECT_EQ(Agent_.With([](FakeMachine &M) { return M.Read8(0x2000); }), 0x5A);
}

// The line dies under a continue (the fake's machine runs off with no slot armed,
// and its end of the line closes): GDB's console says what happened, GDB hears a
// hang-up rather than an exit whose status no one knows, and the bridge ends.
TEST_F(GdbBridgeTest, ALineThatDiesUnderAContinueIsToldToGdb) {
  const std::string Out = RunGdb({"continue"});
  EXPECT_NE(Out.find("peihost gdb: the machine's line closed: its run ended, or the line was cut"),
            std::string::npos)
      << Out << BridgeErrors_;
  EXPECT_NE(Out.find("Program terminated with signal SIGHUP"), std::string::npos) << Out;
  EXPECT_NE(BridgeErrors_.find("peihost gdb: the machine's line closed"), std::string::npos)
      << BridgeErrors_;
}

// A refused change is explained: on the bridge's standard error always, on GDB's
// console before the error reply to a refused step (console output is allowed
// only while the target runs), and by "monitor why" after any refusal. A locked
// agent's breakpoint and watchpoint refusals look like full slots: the bridge
// says which it was from the agent's block. With every slot held by points the
// bridge did not set, the bridge refuses a point itself, naming the budget.
TEST_F(GdbBridgeTest, ARefusedChangeIsExplainedInGdbAndOnTheBridgesErrors) {
  const std::string Locked =
      "debug access is locked on this machine (the image's unlock marker does not match "
      "PEI_DEBUG_UNLOCK_VALUE)";
  const std::string Budget =
      "the machine has four hardware breakpoint slots (DR0-DR3), and the code runs from flash, "
      "so every breakpoint and watchpoint takes one; 4 are held by points this bridge did not "
      "set (at the agent's console, or by an earlier host), and GDB's points hold the others "
      "(monitor slots lists them)";
  struct Case {
    const char *Name;
    bool Allowed;
    std::vector<std::string> Commands;
    std::vector<std::string> Shown;  // in GDB's output, in this order
    std::vector<std::string> Noted;  // on the bridge's standard error
  };
  const Case Cases[] = {
      {"locked",
       false,
       {"set {char}0x3001 = 0x42", "monitor why", "watch *(int *)0x2000", "continue", "monitor why",
        "delete", "stepi"},
       {"Cannot access memory at address 0x3001\n"
        "the agent's last refusal: write memory at 0x00003001: refused: " +
            Locked + "\n",
        "Could not insert hardware watchpoint 1.",
        "the agent's last refusal: set a watchpoint at 0x00002000: watchpoint! answered NO! (no "
        "free slot, or refused); " +
            Locked + "\n",
        "peihost gdb: step (the trap flag goes in through a register write): write registers: "
        "refused: " +
            Locked + "\n",
        "Remote failure reply: E01"},
       {"peihost gdb: debug access is locked on this machine",
        "peihost gdb: write memory at 0x00003001: refused: " + Locked + "\n",
        "peihost gdb: set a watchpoint at 0x00002000: watchpoint! answered NO!",
        "peihost gdb: step (the trap flag goes in through a register write)"}},
      {"every slot taken by points set at the agent's console",
       true,
       {"monitor why", "watch *(int *)0x2000", "continue", "monitor why"},
       {"the agent has refused nothing since GDB connected\n",
        "Could not insert hardware watchpoint 1.", "peihost gdb's last refusal: " + Budget + "\n"},
       {"peihost gdb: refused GDB's write watchpoint at 0x00002000, 4 bytes: " + Budget + "\n"}},
  };
  for (const Case &C : Cases) {
    SCOPED_TRACE(C.Name);
    Agent_.With([&](FakeMachine &M) {
      M.DebugAccessAllowed = C.Allowed;
      for (FakeSlot &Slot : M.Slots) Slot = {0x7000, true, C.Allowed, 0, 0};
    });
    const std::string Out = RunGdb(C.Commands);
    size_t After = 0;
    for (const std::string &Text : C.Shown) {
      const size_t Found = Out.find(Text, After);
      EXPECT_NE(Found, std::string::npos) << Text << "\n" << Out;
      if (Found != std::string::npos) After = Found + Text.size();
    }
    for (const std::string &Text : C.Noted)
      EXPECT_NE(BridgeErrors_.find(Text), std::string::npos) << Text << "\n" << BridgeErrors_;
    EXPECT_EQ(Out.find("locked") == std::string::npos, C.Allowed) << Out;
    EXPECT_EQ(Agent_.With([](FakeMachine &M) { return M.Read8(0x3001); }), 0);
  }
}

}  // namespace
}  // namespace peihost
