// Stock GDB (gdb 13 with its default settings, in batch or on a terminal) against
// peihost gdb on the real image in QEMU, as a firmware developer uses them: GDB
// started at any moment while the bridge brings the machine up, one GDB after
// another on one machine (detach and reattach, a GDB killed and a new one), a QEMU
// killed under the bridge, Ctrl-C on a PEIM that never returns (under --image,
// and on a line to a QEMU started by hand), next, step and finish with every slot
// taken, and scripts/gdb from the checkout.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <regex>
#include <thread>

#include "FlashSymbols.h"
#include "tests/helpers/HandStartedQemu.h"
#include "tests/helpers/PeihostProcess.h"
#include "tools/base/FileIo.h"
#include "tools/line/QemuRunner.h"

namespace {

using namespace peihost;
using std::chrono::milliseconds;
using std::chrono::seconds;

constexpr uint64_t FOUR_GIB = 0x100000000ull;
// No GDB command of these tests takes long; this only ends a hung one.
constexpr const char *GDB_LIMIT = "240";

// peihost gdb booting Image (or on Line) on a free port.
struct Bridge {
  explicit Bridge(const std::string &Image, const std::string &Line = "")
      : Port(PeihostFreePort()),
        Process(PeihostProcess::WithFiles(
            Line.empty() ? std::vector<std::string>{"gdb", "--listen", std::to_string(Port),
                                                    "--modules", Q35_MODULES_DIR, "--image", Image}
                         : std::vector<std::string>{"gdb", "--listen", std::to_string(Port),
                                                    "--modules", Q35_MODULES_DIR, Line})) {}
  std::string Target() const { return "target remote :" + std::to_string(Port); }
  int Port;
  PeihostProcess Process;
};

// GDB in batch mode with its standard error on its standard output, as a terminal
// shows them: the console output of the target and monitor's answers go to the
// former, in order with the rest.
std::vector<std::string> GdbCommand(const Bridge &B, const std::vector<std::string> &Commands) {
  std::vector<std::string> Words = {
      "sh",     "-c",  "exec \"$0\" \"$@\" 2>&1", "timeout", GDB_LIMIT, "gdb", "-nx",
      "-batch", "-ex", "set pagination off",      "-ex",     B.Target()};
  for (const std::string &Command : Commands) Words.insert(Words.end(), {"-ex", Command});
  return Words;
}

// Stock GDB in batch mode running Commands against the bridge; its output and
// errors, in the order GDB wrote them.
std::string GdbBatch(const Bridge &B, const std::vector<std::string> &Commands) {
  PeihostProcess Gdb = PeihostProcess::ProgramWithFiles(GdbCommand(B, Commands));
  Gdb.Wait(seconds(300));
  return Gdb.Output() + Gdb.Errors();
}

void ExpectAHealthySession(const std::string &Out) {
  for (const char *Broken : {"Remote replied unexpectedly", "Ignoring packet error",
                             "Remote connection closed", "Timed out", "Cannot insert hardware"})
    EXPECT_EQ(Out.find(Broken), std::string::npos) << Broken << " in\n" << Out;
}

// The built image with Code at the entry of the consumer PEIM: it runs after the
// move to permanent memory, and never returns.
std::string ImageWithLoopingPeim(const std::string &Name, const Bytes &Code) {
  Bytes Image = FileRead(Q35_IMAGE_PATH);
  const uint32_t Entry = FunctionAddress("DemoConsumer", "DemoConsumerEntry");
  std::copy(Code.begin(), Code.end(), Image.begin() + (Entry - (FOUR_GIB - Image.size())));
  const std::string Path =
      testing::TempDir() + "/q35-" + Name + "-" + std::to_string(getpid()) + ".fd";
  FileWrite(Path, Image);
  return Path;
}
const Bytes JUMP_TO_ITSELF = {0xEB, 0xFE};
// out 0x80, al; jmp back to it
const Bytes POST_CODES_FOREVER = {0xE6, 0x80, 0xEB, 0xFC};

// GDB connecting this many milliseconds after the bridge started: before the
// machine is up (the bridge needs seconds to boot QEMU to the agent's console and
// read the modules), so GDB's first packets wait past its 2 s time-out.
class QemuGdbConnect : public testing::TestWithParam<int> {};

TEST_P(QemuGdbConnect, AGdbConnectingAtAnyMomentGetsAWorkingSession) {
  Bridge B(Q35_IMAGE_PATH);
  std::this_thread::sleep_for(milliseconds(GetParam()));  // the moment GDB comes
  const std::string Out =
      GdbBatch(B, {"info registers eip", "break DemoConsumerEntry", "continue", "bt 1", "kill"});
  ExpectAHealthySession(Out);
  EXPECT_TRUE(std::regex_search(Out, std::regex("\neip +0xff[0-9a-f]{6} ")))
      << Out << B.Process.Errors();
  EXPECT_TRUE(std::regex_search(
      Out, std::regex("Breakpoint 1, DemoConsumerEntry \\(.*\\) at .*DemoConsumer\\.cc:[0-9]+")))
      << Out;
  EXPECT_NE(Out.find("[Inferior 1 (Remote target) killed]"), std::string::npos) << Out;
  EXPECT_EQ(B.Process.Wait(seconds(60)), 0) << B.Process.Errors();
}

// Each moment a suite of its own, so that each is a test of its own that runs
// beside the others.
std::string MomentName(const testing::TestParamInfo<int> &Info) {
  return "Gdb" + std::to_string(Info.param) + "ms";
}
INSTANTIATE_TEST_SUITE_P(After0ms, QemuGdbConnect, testing::Values(0), MomentName);
INSTANTIATE_TEST_SUITE_P(After300ms, QemuGdbConnect, testing::Values(300), MomentName);
INSTANTIATE_TEST_SUITE_P(After1500ms, QemuGdbConnect, testing::Values(1500), MomentName);
INSTANTIATE_TEST_SUITE_P(After3000ms, QemuGdbConnect, testing::Values(3000), MomentName);

// Three GDBs on one run. The first leaves with detach at a breakpoint; the second
// finds the machine there, steps (so that its breakpoint is in a slot) and is
// killed (one that connects meanwhile is told that a GDB is connected); the third
// finds the machine after that step with the slot free again (the killed GDB's
// breakpoint would stop the run at the DXE IPL), and continues to the end of the
// run.
TEST(QemuGdbSessions, EachGdbFindsTheMachineWhereTheLastLeftIt) {
  Bridge B(Q35_IMAGE_PATH);
  const std::string First = GdbBatch(B, {"break DemoConsumerCheck", "continue", "detach"});
  ExpectAHealthySession(First);
  ASSERT_NE(First.find("Breakpoint 1, DemoConsumerCheck"), std::string::npos) << First;
  EXPECT_NE(First.find("[Inferior 1 (Remote target) detached]"), std::string::npos) << First;
  std::smatch At;
  ASSERT_TRUE(std::regex_search(First, At, std::regex("Breakpoint 1 at (0x[0-9a-f]+): file")));
  const std::string Eip = "\neip            " + At[1].str() + " ";

  // GDB itself, with no time limit around it, is what is killed.
  std::vector<std::string> Killed =
      GdbCommand(B, {"info registers eip", "hbreak DxeIplHandOff", "stepi", "info registers eip",
                     "shell sleep 600"});
  Killed.erase(Killed.begin(), Killed.begin() + 5);
  PeihostProcess Second = PeihostProcess::ProgramWithFiles(Killed);
  const std::regex TwoEips(
      "\neip            (0x[0-9a-f]+) .*\n(.|\n)*\neip            (0x[0-9a-f]+) ");
  const auto Deadline = std::chrono::steady_clock::now() + seconds(120);
  while (!std::regex_search("\n" + Second.Output(), TwoEips) &&
         std::chrono::steady_clock::now() < Deadline)
    std::this_thread::sleep_for(milliseconds(100));
  const std::string Seen = "\n" + Second.Output() + Second.Errors();
  EXPECT_NE(Seen.find(Eip), std::string::npos) << "where the first left it:\n" << Seen;
  std::smatch Stepped;
  ASSERT_TRUE(std::regex_search(Seen, Stepped, TwoEips)) << Seen;
  // Meanwhile another GDB is told why it cannot go on.
  const std::string Meanwhile = GdbBatch(B, {"info registers eip"});
  EXPECT_NE(Meanwhile.find("another GDB is connected to this machine"), std::string::npos)
      << Meanwhile;
  Second.Signal(SIGKILL);
  Second.Wait(seconds(10));

  const std::string Third =
      GdbBatch(B, {"info registers eip", "monitor slots", "info breakpoints", "continue"});
  ExpectAHealthySession(Third);
  EXPECT_NE(Third.find("\neip            " + Stepped[3].str() + " "), std::string::npos)
      << "where the second left it:\n"
      << Third;
  EXPECT_EQ(Third.find("GDB's breakpoint at"), std::string::npos) << Third;
  EXPECT_NE(Third.find("[Inferior 1 (Remote target) exited with code 041]"), std::string::npos)
      << Third << B.Process.Errors();  // 33, the hand-off
  EXPECT_EQ(B.Process.Wait(seconds(60)), 0) << B.Process.Errors();
  const std::string Notes = B.Process.Errors();
  EXPECT_NE(Notes.find("GDB detached: the next GDB finds the machine where it left it"),
            std::string::npos)
      << Notes;
  EXPECT_NE(Notes.find("GDB left without detaching"), std::string::npos) << Notes;
  EXPECT_TRUE(std::regex_search(Notes, std::regex(" PeiCore 0x[0-9a-f+x]+  # CpuBreakpoint "
                                                  "\\(platform/ia32/Processor.cc:[0-9]+\\)\n")))
      << "the first stop's back-trace with its symbols:\n"
      << Notes;
  EXPECT_EQ(Notes.find("\r> "), std::string::npos) << "a console prompt in the notes";
  EXPECT_EQ(Notes.find("\n> "), std::string::npos) << "a console prompt in the notes";
}

// The children of a process, whichever of its threads started them.
std::vector<pid_t> Children(pid_t Parent) {
  std::vector<pid_t> Out;
  const std::string Tasks = "/proc/" + std::to_string(Parent) + "/task";
  for (const auto &Task : std::filesystem::directory_iterator(Tasks)) {
    std::ifstream In(Task.path() / "children");
    for (pid_t Pid; In >> Pid;) Out.push_back(Pid);
  }
  return Out;
}

// QEMU killed under the bridge once GDB has looked at the machine and goes on
// with it (in batch mode GDB says nothing as it continues; killed a little
// earlier, QEMU is gone when continue comes, which ends the same): GDB hears that
// the program was killed, and the bridge says so and fails.
TEST(QemuGdbSessions, AQemuKilledUnderTheBridgeEndsItWithAFailure) {
  const std::string Image = ImageWithLoopingPeim("killed", JUMP_TO_ITSELF);
  Bridge B(Image);
  PeihostProcess Gdb = PeihostProcess::ProgramWithFiles(GdbCommand(B, {"continue"}));
  const auto Deadline = std::chrono::steady_clock::now() + seconds(120);
  while (Gdb.Output().find("in CpuBreakpoint ()") == std::string::npos &&
         std::chrono::steady_clock::now() < Deadline)
    std::this_thread::sleep_for(milliseconds(100));
  ASSERT_NE(Gdb.Output().find("in CpuBreakpoint ()"), std::string::npos) << Gdb.Output();
  std::vector<pid_t> Qemu = Children(B.Process.Pid());
  ASSERT_EQ(Qemu.size(), 1u);
  kill(Qemu[0], SIGKILL);
  EXPECT_EQ(B.Process.Wait(seconds(60)), 1) << B.Process.Errors();
  Gdb.Wait(seconds(60));
  EXPECT_NE(Gdb.Output().find("Program terminated with signal SIGKILL"), std::string::npos)
      << Gdb.Output();
  EXPECT_NE(B.Process.Errors().find("peihost gdb: QEMU was killed by signal 9 (Killed)\n"),
            std::string::npos)
      << B.Process.Errors();
  unlink(Image.c_str());
}

// A breakpoint set at the agent's console (through peihost term, before the bridge
// attaches) is none of GDB's: its stop reaches GDB as a plain SIGTRAP where it is,
// with no breakpoint or watchpoint of GDB's claimed (GDB would otherwise take the
// stop for one of its own that has gone, and resume at once), and continue goes
// on to GDB's own breakpoint.
TEST(QemuGdbStops, AConsoleBreakpointReachesGdbAsAPlainTrap) {
  const uint32_t Entry = FunctionAddress("DemoConsumer", "DemoConsumerEntry");
  HandStartedQemu Qemu(Q35_IMAGE_PATH);
  ASSERT_TRUE(Qemu.Started()) << "cannot start " << PEI_QEMU;
  {
    PeihostProcess Term = PeihostProcess::OnTerminal({"term", Qemu.Line()});
    ASSERT_TRUE(Term.WaitForScreen("\r> ", seconds(120))) << Term.Screen();
    char Line[64];
    std::snprintf(Line, sizeof Line, "br[0] = 0x%x exe en\r", Entry);
    Term.Type(Line);
    ASSERT_TRUE(Term.WaitForScreen("\r> ", seconds(30))) << Term.Screen();
    Term.Type("\x1dq");
    EXPECT_EQ(Term.Wait(seconds(30)), 0) << Term.Screen();
  }
  Bridge B(Q35_IMAGE_PATH, Qemu.Line());
  const std::string Out = GdbBatch(
      B, {"continue", "info registers eip", "break DemoConsumerCheck", "continue", "kill"});
  ExpectAHealthySession(Out);
  const size_t Trap = Out.find("Program received signal SIGTRAP, Trace/breakpoint trap.");
  ASSERT_NE(Trap, std::string::npos) << Out << B.Process.Errors();
  char Eip[64];
  std::snprintf(Eip, sizeof Eip, "\neip            0x%x ", Entry);
  EXPECT_NE(Out.find(Eip, Trap), std::string::npos) << Out;
  const std::string BeforeOwn = Out.substr(0, Out.find("Breakpoint 1 at "));
  EXPECT_FALSE(std::regex_search(BeforeOwn, std::regex("Breakpoint [0-9]+, "))) << Out;
  EXPECT_EQ(Out.find("atchpoint"), std::string::npos) << Out;
  EXPECT_NE(Out.find("Breakpoint 1, DemoConsumerCheck", Trap), std::string::npos) << Out;
  EXPECT_NE(Out.find("[Inferior 1 (Remote target) killed]"), std::string::npos) << Out;
}

// Ctrl-C typed at GDB's terminal while a PEIM loops: GDB passes it on, the bridge
// stops the machine, and GDB shows SIGINT where the loop is. Under --image the
// bridge stops it through QEMU at once; on a line it asks the agent, which stops
// at the next POST-code write the port-80 watch traps (and GDB's console says
// so). A Ctrl-C that GDB takes before the machine runs is a quit: continue again.
TEST(QemuGdbInterrupt, CtrlCStopsAPeimThatLoopsForever) {
  const uint32_t Entry = FunctionAddress("DemoConsumer", "DemoConsumerEntry");
  struct Case {
    const char *Name;
    Bytes Loop;
    bool OnLine;
    uint32_t Eip;      // where GDB shows the machine
    const char *Said;  // on GDB's console, before the stop
  };
  const Case Cases[] = {
      {"image", JUMP_TO_ITSELF, false, Entry, nullptr},
      {"line", POST_CODES_FOREVER, true, Entry + 2,
       "peihost gdb: on this line the agent hears GDB only while it holds the machine: it stops "
       "at the machine's next POST-code write"},
  };
  for (const Case &C : Cases) {
    SCOPED_TRACE(C.Name);
    const std::string Image = ImageWithLoopingPeim(C.Name, C.Loop);
    std::unique_ptr<HandStartedQemu> Qemu;
    if (C.OnLine) {
      Qemu = std::make_unique<HandStartedQemu>(Image);
      ASSERT_TRUE(Qemu->Started()) << "cannot start " << PEI_QEMU;
    }
    Bridge B(Image, C.OnLine ? Qemu->Line() : "");
    PeihostProcess Gdb = PeihostProcess::ProgramOnTerminal(
        {"gdb", "-nx", "-q", "-ex", "set pagination off", "-ex", B.Target()});
    ASSERT_TRUE(Gdb.WaitForScreen("(gdb) ", seconds(120))) << Gdb.Screen() << B.Process.Errors();
    bool Stopped = false;
    for (int Try = 0; Try < 10 && !Stopped; Try++) {
      Gdb.Type("continue\n");
      ASSERT_TRUE(Gdb.WaitForScreen("Continuing.", seconds(30))) << Gdb.Screen();
      const size_t From = Gdb.Screen().size();
      Gdb.Type("\x03");
      const auto Deadline = std::chrono::steady_clock::now() + seconds(60);
      while (!Stopped && std::chrono::steady_clock::now() < Deadline) {
        const std::string After = Gdb.Screen().substr(From);
        Stopped = After.find("Program received signal SIGINT, Interrupt.") != std::string::npos;
        if (!Stopped && After.find("Quit") != std::string::npos) break;
      }
    }
    ASSERT_TRUE(Stopped) << Gdb.Screen() << B.Process.Errors();
    if (C.Said) EXPECT_NE(Gdb.Screen().find(C.Said), std::string::npos) << Gdb.Screen();
    Gdb.Type("info registers eip\n");
    char Eip[64];
    std::snprintf(Eip, sizeof Eip, "eip            0x%x ", C.Eip);
    EXPECT_TRUE(Gdb.WaitForScreen(Eip, seconds(30))) << Gdb.Screen();
    // The session goes on: a step, and the interrupted loop continues where it was.
    Gdb.Type("stepi\n");
    EXPECT_TRUE(Gdb.WaitForScreen("(gdb) ", seconds(30)));
    Gdb.Type("kill\n");
    EXPECT_TRUE(Gdb.WaitForScreen("(y or n) ", seconds(30))) << Gdb.Screen();
    Gdb.Type("y\n");
    EXPECT_TRUE(Gdb.WaitForScreen("[Inferior 1 (Remote target) killed]", seconds(30)))
        << Gdb.Screen();
    Gdb.Type("quit\n");
    EXPECT_EQ(Gdb.Wait(seconds(30)), 0);
    EXPECT_EQ(B.Process.Wait(seconds(60)), 0) << B.Process.Errors();
    unlink(Image.c_str());
  }
}

// Three breakpoints and a watchpoint take every slot (the port-80 watch gives up
// slot 3, and GDB's console says so). GDB's own breakpoints for next over a
// call, step into a function and finish then find no slot, and the bridge steps
// to them: the three keep working. A fifth point of the person's is refused with
// the budget named; once a slot is free the watch has slot 3 back.
TEST(QemuGdbSlots, NextStepAndFinishKeepWorkingWithEverySlotTaken) {
  Bridge B(Q35_IMAGE_PATH);
  const std::string Out =
      GdbBatch(B, {"break DemoConsumerCheck", "continue", "hbreak DxeIplHandOff",
                   "hbreak DxeIplEntry", "watch *(int *)0x100000", "next", "monitor slots", "step",
                   "bt 1", "finish", "next", "next", "hbreak DemoConsumerRun", "next",
                   "delete 1 3 4 5", "continue", "monitor slots", "kill"});
  const std::string Seen = Out + B.Process.Errors();
  std::vector<std::string> InOrder = {
      "Breakpoint 1, DemoConsumerCheck",
      "peihost gdb: GDB's breakpoints and watchpoints need all four slots: the port-80 watch "
      "gives up slot 3",
      "\n70\t",
      "slot 0 (DR0): GDB's",
      "slot 3 (DR3): GDB's",
      "the port-80 watch has given slot 3 to GDB",
      "#0  ",  // step went into the core's service
      "DemoConsumerCheck (",
      "Value returned is $1 = 0",  // finish
      "\n75\t",
      "\n79\t",
      "Cannot insert hardware breakpoint 5:Remote failure reply: peihost gdb: the machine has "
      "four hardware breakpoint slots (DR0-DR3)",
      "peihost gdb: slot 3 is free again: the port-80 watch has it back",
      "Breakpoint 2, DxeIplHandOff",
      "slot 3 (DR3): the port-80 watch (I/O at 0x80)",
      "[Inferior 1 (Remote target) killed]",
  };
  size_t After = 0;
  for (const std::string &Text : InOrder) {
    const size_t Found = Out.find(Text, After);
    EXPECT_NE(Found, std::string::npos) << "'" << Text << "' after " << After << " in\n" << Seen;
    if (Found != std::string::npos) After = Found + Text.size();
  }
  EXPECT_TRUE(std::regex_search(Out, std::regex("#0  .* at .*Foundation/Core/Pei/.*\\.cc:[0-9]+")))
      << "step into the core's service:\n"
      << Out;
  EXPECT_EQ(Out.find("Cannot insert hardware breakpoint 0"), std::string::npos)
      << "GDB's own breakpoint refused:\n"
      << Out;
  EXPECT_EQ(B.Process.Wait(seconds(60)), 0) << B.Process.Errors();
}

// scripts/gdb from the checkout: builds what is missing (nothing here), boots the
// image, starts the bridge and stock GDB attached to it.
TEST(QemuGdbScript, ScriptsGdbAttachesStockGdbWithNothingElseToType) {
  const std::string Command = "PEI_BUILD_DIR='" + std::string(PEI_BUILD_DIR) + "' timeout " +
                              GDB_LIMIT + " '" + PEI_SOURCE_DIR +
                              "/scripts/gdb' -batch -ex 'info registers eip' -ex kill 2>&1";
  std::string Out;
  FILE *Pipe = popen(Command.c_str(), "r");
  char Buffer[4096];
  for (size_t Got; (Got = fread(Buffer, 1, sizeof Buffer, Pipe)) > 0;) Out.append(Buffer, Got);
  const int Status = pclose(Pipe);
  EXPECT_TRUE(WIFEXITED(Status) && WEXITSTATUS(Status) == 0) << Out;
  EXPECT_TRUE(std::regex_search(Out, std::regex("\neip +0xff[0-9a-f]{6} "))) << Out;
  EXPECT_NE(Out.find("[Inferior 1 (Remote target) killed]"), std::string::npos) << Out;
  EXPECT_NE(Out.find("peihost gdb: module PeiCore.elf at 0x"), std::string::npos) << Out;
}

}  // namespace
