// Payload against wire bytes on the serial line: the agent's protocol read by the
// client (1 KiB reads of the boot volume), and through peihost gdb stock GDB's
// x/1024xb over the same volume, the bridge's start (before it listens), and a
// first-hour session (break DemoConsumerEntry, continue, bt, next twice, stepi 20,
// info registers, x/16xw $esp, finish, detach; on the fake agent without next and
// finish), each against the memory GDB was shown. By default the agent is the tests' fake agent,
// which frames and stuffs as the agent does over a machine of its own whose memory is the real
// image; with
// --qemu the real image is booted and its agent answers (the session's figures
// are the real ones only there). With --flash the bridge is given the image as the
// flash's (peihost gdb --flash).
//
//   build/tests/bench/remote/bench_remote_wire [--qemu] [--flash]
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <regex>
#include <thread>

#include "tests/helpers/FakeAgent.h"
#include "tests/helpers/HandStartedQemu.h"
#include "tests/helpers/PeihostProcess.h"
#include "tools/base/FileIo.h"
#include "tools/line/QemuRunner.h"
#include "tools/remote/RemoteClient.h"

namespace {

using namespace peihost;

constexpr uint32_t BOOT_VOLUME = 0xFFFC0000;
constexpr uint32_t KIB = 1024;
constexpr uint32_t READS = 256;  // the whole 256 KiB boot volume

struct Options {
  bool Qemu = false, Flash = false;
};

// The figures the bridge gives when it ends.
struct BridgeFigures {
  double Start = 0, Session = 0;      // bytes on the line before it listened, and after
  double Payload = 0, ReplyWire = 0;  // memory GDB read, and the agent's replies to it
  double GdbReplies = 0;              // GDB's m replies
};

// The fake agent over the image: a continue runs to the first armed slot, a
// continue with the trap flag takes one byte.
void FakeMachineOverImage(FakeAgent &Fake, const Bytes &Image) {
  const uint32_t Base = (uint32_t)(0x100000000ull - Image.size());
  Fake.With([&](FakeMachine &M) {
    M.Backing = [&Image, Base](uint32_t A) { return A >= Base ? Image[A - Base] : (uint8_t)0; };
    M.Registers[7] = 0x0101E468;
    M.Registers[6] = 0x0101E488;
  });
  Fake.OnContinue([](FakeMachine &M) -> std::optional<uint32_t> {
    if (M.Registers[9] & 0x100) {
      M.Registers[9] &= ~0x100u;
      M.Registers[10] += 1;
      M.Dr6 = 0x4000;
      return 1;
    }
    for (int N = 0; N < 4; N++)
      if (M.Slots[N].Valid && M.Slots[N].Enabled) {
        M.Registers[10] = M.Slots[N].Address;
        M.Dr6 = 1u << N;
        return 1;
      }
    return std::nullopt;
  });
}

// QEMU started by hand on the image is a LINE, whose flash the bridge reads
// through the agent unless given --flash.
BridgeFigures RunBridge(const Options &Given, const std::vector<std::string> &Commands) {
  const Bytes Image = FileRead(Q35_IMAGE_PATH);
  FakeAgent Fake;
  FakeMachineOverImage(Fake, Image);
  std::unique_ptr<HandStartedQemu> Qemu;
  if (Given.Qemu) {
    Qemu = std::make_unique<HandStartedQemu>(Q35_IMAGE_PATH);
    if (!Qemu->Started()) std::exit(1);
  }
  const int Port = PeihostFreePort();
  std::vector<std::string> Bridge = {"gdb", "--listen", std::to_string(Port), "--modules",
                                     Q35_MODULES_DIR};
  if (Given.Flash) Bridge.insert(Bridge.end(), {"--flash", Q35_IMAGE_PATH});
  Bridge.push_back(Qemu ? Qemu->Line() : Fake.Path());
  PeihostProcess Server = PeihostProcess::WithFiles(Bridge);
  while (Server.Errors().find("listening") == std::string::npos)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  std::string Gdb =
      "gdb -nx -batch -ex 'set pagination off' -ex 'set confirm off' -ex 'target "
      "remote :" +
      std::to_string(Port) + "'";
  for (const std::string &Command : Commands) Gdb += " -ex '" + Command + "'";
  Gdb += " -ex detach >/dev/null 2>&1";
  if (std::system(Gdb.c_str()) != 0) std::fprintf(stderr, "gdb failed\n");
  Server.Wait(std::chrono::seconds(60));
  const std::string Errors = Server.Errors();
  BridgeFigures Figures;
  std::smatch Found;
  if (!std::regex_search(Errors, Found,
                         std::regex("the line carried ([0-9]+) bytes before the bridge listened, "
                                    "([0-9]+) while GDB was connected"))) {
    std::fprintf(stderr, "no figures from the bridge:\n%s\n", Errors.c_str());
    std::exit(1);
  }
  Figures.Start = std::stod(Found[1]);
  Figures.Session = std::stod(Found[2]);
  if (std::regex_search(Errors, Found,
                        std::regex("GDB read ([0-9]+) bytes of memory: the agent's replies took "
                                   "([0-9]+) bytes on the line \\(payload [0-9.]+ of them\\), "
                                   "GDB's m replies ([0-9]+) bytes"))) {
    Figures.Payload = std::stod(Found[1]);
    Figures.ReplyWire = std::stod(Found[2]);
    Figures.GdbReplies = std::stod(Found[3]);
  }
  return Figures;
}

}  // namespace

int main(int Argc, char **Argv) {
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  Options Given;
  for (int At = 1; At < Argc; At++) {
    Given.Qemu = Given.Qemu || !std::strcmp(Argv[At], "--qemu");
    Given.Flash = Given.Flash || !std::strcmp(Argv[At], "--flash");
  }
  const Bytes Image = FileRead(Q35_IMAGE_PATH);

  // The raw protocol.
  size_t RawWire = 0;
  {
    std::unique_ptr<FakeAgent> Fake;
    std::unique_ptr<QemuMachine> Machine;
    std::unique_ptr<Transport> Line;
    if (Given.Qemu) {
      Machine = std::make_unique<QemuMachine>(PEI_QEMU, Q35_IMAGE_PATH);
    } else {
      Fake = std::make_unique<FakeAgent>();
      FakeMachineOverImage(*Fake, Image);
      Line = TransportConnectUnix(Fake->Path(), std::chrono::seconds(5));
    }
    RemoteClient Agent(Given.Qemu ? Machine->Serial().Line() : *Line, {});
    Agent.WaitPrompt(std::chrono::seconds(30), std::chrono::seconds(30));
    for (uint32_t Read = 0; Read < READS; Read++) Agent.ReadMemory(BOOT_VOLUME + Read * KIB, KIB);
    RawWire = Agent.ReplyWireBytes(REMOTE_READ_MEMORY);
  }
  std::printf(
      "raw protocol: %u reads of 1024 bytes, %zu reply bytes on the line: %.1f bytes per "
      "KiB, payload %.3f of the wire bytes\n",
      READS, RawWire, (double)RawWire / READS, (double)READS * KIB / (double)RawWire);

  // GDB's x/1024xb over the boot volume: one byte a packet.
  std::vector<std::string> Reads;
  for (uint32_t Read = 0; Read < READS; Read++) {
    char Command[64];
    std::snprintf(Command, sizeof Command, "x/1024xb 0x%x", BOOT_VOLUME + Read * KIB);
    Reads.push_back(Command);
  }
  const BridgeFigures X = RunBridge(Given, Reads);
  std::printf(
      "GDB x/1024xb through the bridge: %.0f bytes read, %.0f reply bytes on the line: %.1f "
      "bytes per KiB, payload %.3f of the wire bytes%s\n",
      X.Payload, X.ReplyWire, X.ReplyWire / (X.Payload / KIB),
      X.ReplyWire ? X.Payload / X.ReplyWire : 0.0,
      X.ReplyWire ? "" : " (the flash file served them all)");
  std::printf("GDB's own hex m replies for the same reads: %.0f bytes: %.1f bytes per KiB\n",
              X.GdbReplies, X.GdbReplies / (X.Payload / KIB));

  // The bridge's start and the first hour. The fake machine runs no code: a step
  // moves EIP one byte on, so next and finish, which step until a line or a frame
  // ends, are left out there.
  std::vector<std::string> Session = {"break DemoConsumerEntry", "continue", "bt"};
  if (Given.Qemu) Session.insert(Session.end(), {"next", "next"});
  Session.insert(Session.end(), {"stepi 20", "info registers", "x/16xw $esp"});
  if (Given.Qemu) Session.push_back("finish");
  const BridgeFigures S = RunBridge(Given, Session);
  std::printf("the bridge's start: %.0f bytes on the line before it listens\n", S.Start);
  std::printf(
      "the first hour%s: %.0f bytes on the line for the %.0f bytes of memory GDB was shown "
      "(payload %.3f of the wire bytes; %.0f of them the agent's replies to its reads)\n",
      Given.Qemu ? "" : " without next and finish", S.Session, S.Payload, S.Payload / S.Session,
      S.ReplyWire);
  return 0;
}
