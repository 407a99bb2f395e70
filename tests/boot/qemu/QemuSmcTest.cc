// q35 has no SMC, and the board says so: the console's smckey and smckeyinfo
// print nothing, the text requests for SMC keys answer NO!, and neither they nor
// the start-up touch the SMC's ports, so nothing waits out the SMC's time-outs.
// QEMU's own trace of every I/O access it dispatches shows which ports the
// firmware used.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "platform/Uart16550Registers.h"
#include "platform/chipset/Smc.h"
#include "tools/line/QemuRunner.h"
#include "tools/remote/RemoteClient.h"

namespace {

using namespace peihost;
using std::chrono::seconds;

constexpr int SOUND_HAND_OFF = 33;  // the DXE IPL stand-in's 0x10
const std::string Prompt = "\r> ";

// The trace file QEMU writes, removed with the object.
struct TraceFile {
  std::string Path = testing::TempDir() + "/q35-smc-trace-" + std::to_string(getpid()) + ".log";
  ~TraceFile() { std::remove(Path.c_str()); }
};

// Accesses the trace shows at Port: QEMU names the absolute port ("addr 0x304").
size_t PortAccesses(const std::string &Trace, uint16_t Port) {
  char Field[32];
  std::snprintf(Field, sizeof Field, " addr 0x%x ", Port);
  std::ifstream In(Trace);
  size_t Found = 0;
  for (std::string Line; std::getline(In, Line);) {
    Found += Line.find(Field) != std::string::npos;
  }
  return Found;
}

TEST(QemuSmc, OnQ35TheSmcRequestsFailWithoutTouchingTheSmcPorts) {
  TraceFile Trace;
  QemuMachine Qemu(PEI_QEMU, Q35_IMAGE_PATH, {"-trace", "memory_region_ops_*,file=" + Trace.Path});
  std::string Console;
  RemoteClientSettings Settings;
  Settings.ConsoleText = [&](std::string_view Text) { Console += Text; };
  RemoteClient Agent(Qemu.Serial().Line(), Settings);
  ASSERT_TRUE(Agent.WaitPrompt(seconds(30), seconds(30))) << Console;

  // A failed SMC transaction ends a command's output before its first character;
  // the image is unlocked, so the write form is not refused for that reason.
  for (const std::string Line : {"smckeyinfo(STDK)", "smckey(STDK)", "smckey(NACK) = 1"}) {
    Console.clear();
    Qemu.Serial().Line().Write(Line + "\r");
    ASSERT_TRUE(Agent.WaitPrompt(seconds(30), seconds(30))) << Line << ":\n" << Console;
    EXPECT_EQ(Console, Line + "\n" + Prompt);
  }
  EXPECT_TRUE(Agent.TextRequest("smckeyinfo!", {'K', 'D', 'T', 'S'}).No());
  EXPECT_TRUE(Agent.TextRequest("smckeyread!", {'K', 'D', 'T', 'S'}).No());

  // "go" at this prompt and every later one, until the line closes; QEMU then
  // writes out its trace before it exits.
  Qemu.Serial().Line().Write("go\r");
  for (int Round = 0; Round < 600 && !Agent.LineClosed(); Round++) {
    if (Agent.WaitPrompt(Milliseconds(100), Milliseconds(100))) {
      Qemu.Serial().Line().Write("go\r");
    }
  }
  ASSERT_EQ(Qemu.Wait(seconds(60)), SOUND_HAND_OFF) << Console;

  EXPECT_GT(PortAccesses(Trace.Path, UART_COM1_BASE), 0u) << "the trace holds the port accesses";
  EXPECT_EQ(PortAccesses(Trace.Path, SMC_DATA_PORT), 0u);
  EXPECT_EQ(PortAccesses(Trace.Path, SMC_STATUS_PORT), 0u);
}

}  // namespace
