// Wire bytes per KiB of memory read, in the reply direction: the agent's protocol
// read by the client, GDB's x/1024xb through peihost gdb (the same requests on the
// serial line), and what GDB's own hex m replies would take on a serial line. The
// memory read is the boot volume of the real image. By default the agent is the
// tests' fake agent, which frames and stuffs as the agent does; with --qemu the
// real image is booted and its agent answers.
//
//   build/tests/bench/remote/bench_remote_wire [--qemu]
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <regex>
#include <thread>

#include "tests/helpers/FakeAgent.h"
#include "tests/helpers/PeihostProcess.h"
#include "tools/base/FileIo.h"
#include "tools/line/QemuRunner.h"
#include "tools/remote/RemoteClient.h"

namespace {

using namespace peihost;

constexpr uint32_t BOOT_VOLUME = 0xFFFC0000;
constexpr uint32_t KIB = 1024;
constexpr uint32_t READS = 256;  // the whole 256 KiB boot volume

}  // namespace

int main(int Argc, char **Argv) {
  const bool Qemu = Argc > 1 && !std::strcmp(Argv[1], "--qemu");
  const Bytes Image = FileRead(Q35_IMAGE_PATH);
  const uint32_t Base = (uint32_t)(0x100000000ull - Image.size());

  // The raw protocol.
  size_t RawWire = 0;
  {
    std::unique_ptr<FakeAgent> Fake;
    std::unique_ptr<QemuMachine> Machine;
    std::unique_ptr<Transport> Line;
    if (Qemu) {
      Machine = std::make_unique<QemuMachine>(PEI_QEMU, Q35_IMAGE_PATH);
    } else {
      Fake = std::make_unique<FakeAgent>();
      Fake->With([&](FakeMachine &M) {
        M.Backing = [&](uint32_t A) { return A >= Base ? Image[A - Base] : (uint8_t)0; };
      });
      Line = TransportConnectUnix(Fake->Path(), std::chrono::seconds(5));
    }
    RemoteClient Agent(Qemu ? Machine->Serial().Line() : *Line, {});
    Agent.WaitPrompt(std::chrono::seconds(30), std::chrono::seconds(30));
    for (uint32_t Read = 0; Read < READS; Read++) Agent.ReadMemory(BOOT_VOLUME + Read * KIB, KIB);
    RawWire = Agent.ReplyWireBytes(REMOTE_READ_MEMORY);
  }
  std::printf(
      "raw protocol: %u reads of 1024 bytes, %zu reply bytes on the line: %.1f bytes per "
      "KiB, payload %.3f of the wire bytes\n",
      READS, RawWire, (double)RawWire / READS, (double)READS * KIB / (double)RawWire);

  // GDB through the bridge.
  FakeAgent Fake;
  Fake.With([&](FakeMachine &M) {
    M.Backing = [&](uint32_t A) { return A >= Base ? Image[A - Base] : (uint8_t)0; };
  });
  const int Port = PeihostFreePort();
  std::vector<std::string> Bridge = {"gdb", "--listen", std::to_string(Port), "--modules",
                                     "/nonexistent"};
  if (Qemu)
    Bridge.insert(Bridge.end(), {"--image", Q35_IMAGE_PATH});
  else
    Bridge.push_back(Fake.Path());
  PeihostProcess Server = PeihostProcess::WithFiles(Bridge);
  while (Server.Errors().find("listening") == std::string::npos)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  std::string Gdb =
      "gdb -nx -batch -ex 'set pagination off' -ex 'target remote :" + std::to_string(Port) + "'";
  for (uint32_t Read = 0; Read < READS; Read++) {
    char Command[64];
    std::snprintf(Command, sizeof Command, " -ex 'x/1024xb 0x%x'", BOOT_VOLUME + Read * KIB);
    Gdb += Command;
  }
  Gdb += " -ex detach >/dev/null 2>&1";
  if (std::system(Gdb.c_str()) != 0) std::fprintf(stderr, "gdb failed\n");
  Server.Wait(std::chrono::seconds(30));
  std::smatch Figures;
  const std::string Errors = Server.Errors();
  if (!std::regex_search(Errors, Figures,
                         std::regex("GDB read ([0-9]+) bytes of memory: the agent's replies took "
                                    "([0-9]+) bytes on the line \\(payload ([0-9.]+) of them\\), "
                                    "GDB's m replies ([0-9]+) bytes \\(payload ([0-9.]+)\\)"))) {
    std::fprintf(stderr, "no figures from the bridge:\n%s\n", Errors.c_str());
    return 1;
  }
  const double Payload = std::stod(Figures[1]), Wire = std::stod(Figures[2]),
               Hex = std::stod(Figures[4]);
  std::printf(
      "GDB x/1024xb through the bridge: %.0f bytes read, %.0f reply bytes on the serial "
      "line: %.1f bytes per KiB, payload %.3f of the wire bytes\n",
      Payload, Wire, Wire / (Payload / KIB), Payload / Wire);
  std::printf(
      "GDB's own hex m replies for the same reads: %.0f bytes: %.1f bytes per KiB, payload "
      "%.3f; the agent's framing carries %.2f times as much memory per wire byte\n",
      Hex, Hex / (Payload / KIB), Payload / Hex, Hex / Wire);
  // GDB's m replies at their largest, 1024 bytes each: "$", two hex digits a byte, "#cs".
  const double Best = 1 + 2 * KIB + 3;
  std::printf(
      "GDB's hex m replies of 1024 bytes each: %.0f bytes per KiB, payload %.3f; the "
      "agent's framing carries %.2f times as much\n",
      Best, KIB / Best, Best / (Wire / (Payload / KIB)));
  return 0;
}
