// peihost gdb: a GDB server for the machine the agent holds. It attaches to the
// agent, finds the modules in the machine's flash (volumes, TE images, CodeView
// names) and their ELF files, then serves one GDB session on a TCP port of the
// loopback interface (or the host given).
#include <arpa/inet.h>
#include <elf.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "tools/base/FileIo.h"
#include "tools/base/HexText.h"
#include "tools/base/ToolError.h"
#include "tools/gdb/GdbBridge.h"
#include "tools/peihost/Commands.h"
#include "tools/peihost/session/MachineLine.h"
#include "tools/peihost/session/Options.h"
#include "tools/peihost/session/PersonTerminal.h"
#include "tools/remote/RemoteAgentState.h"

namespace peihost {

namespace {

constexpr Milliseconds PROMPT_LIMIT = std::chrono::seconds(20);
constexpr Milliseconds PROMPT_QUIET = std::chrono::milliseconds(1500);
// Flash parts sit in the top 16 MiB of the address space.
constexpr uint32_t FLASH_LOWEST = 0xFF000000;
constexpr const char *PEI_CORE_MODULE = "PeiCore.elf";

void Note(const std::string &Text) {
  DescriptorWriteAll(STDERR_FILENO, "peihost gdb: " + Text + "\n");
}

// The address of the first loadable segment of the ELF file at Path, which GDB
// places at the module's base plus that address.
std::optional<uint32_t> FirstSegment(const std::string &Path) {
  Bytes File;
  try {
    File = FileRead(Path);
  } catch (const ToolError &) {
    return std::nullopt;
  }
  Elf32_Ehdr Header;
  if (File.size() < sizeof Header) return std::nullopt;
  std::memcpy(&Header, File.data(), sizeof Header);
  if (std::memcmp(Header.e_ident, ELFMAG, SELFMAG) != 0 || Header.e_phentsize != sizeof(Elf32_Phdr))
    return std::nullopt;
  for (uint32_t At = 0; At < Header.e_phnum; At++) {
    const uint64_t Offset = Header.e_phoff + (uint64_t)At * sizeof(Elf32_Phdr);
    if (Offset + sizeof(Elf32_Phdr) > File.size()) return std::nullopt;
    Elf32_Phdr Segment;
    std::memcpy(&Segment, File.data() + Offset, sizeof Segment);
    if (Segment.p_type == PT_LOAD) return Segment.p_vaddr;
  }
  return std::nullopt;
}

GdbBridgeSettings Discover(RemoteClient &Agent, const std::string &ModulesDir) {
  GdbBridgeSettings Settings;
  FlashRead Read = [&](uint32_t Address, uint32_t Count) {
    return Agent.ReadMemory(Address, Count);
  };
  Settings.Flash = FlashVolumesFind(Read, FLASH_LOWEST);
  for (const FlashVolumeFound &Volume : Settings.Flash) {
    Note("volume at " + HexText(Volume.Address, 8) + ", " + HexText(Volume.Length) + " bytes");
    for (const FlashModule &Module :
         FlashModulesInVolume(Read(Volume.Address, Volume.Length), Volume.Address)) {
      const std::string Path = std::filesystem::absolute(ModulesDir + "/" + Module.Name).string();
      std::optional<uint32_t> First = Module.Name.empty() ? std::nullopt : FirstSegment(Path);
      if (!First) {
        Note("module " + (Module.Name.empty() ? "without a name" : Module.Name) + " at " +
             HexText(Module.ImageBase, 8) + ": no ELF file for its symbols in " + ModulesDir);
        continue;
      }
      Note("module " + Module.Name + " at " + HexText(Module.ImageBase, 8));
      GdbLibrary Library{Path, Module.ImageBase, Module.ImageBase + *First};
      // The PEI core goes first: GDB's executable.
      if (Module.Name == PEI_CORE_MODULE)
        Settings.Libraries.insert(Settings.Libraries.begin(), Library);
      else
        Settings.Libraries.push_back(Library);
    }
  }
  return Settings;
}

// [HOST:]PORT on the loopback interface unless a host is named.
int Listen(const std::string &Where) {
  const size_t Colon = Where.rfind(':');
  const std::string Host = Colon == std::string::npos ? "127.0.0.1" : Where.substr(0, Colon);
  const std::string Port = Colon == std::string::npos ? Where : Where.substr(Colon + 1);
  addrinfo Hints{}, *Found = nullptr;
  Hints.ai_family = AF_INET;
  Hints.ai_socktype = SOCK_STREAM;
  Hints.ai_flags = AI_PASSIVE;
  if (int Error = getaddrinfo(Host.c_str(), Port.c_str(), &Hints, &Found))
    throw ToolError("--listen " + Where + ": " + gai_strerror(Error));
  int Listener = socket(Found->ai_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
  int On = 1;
  setsockopt(Listener, SOL_SOCKET, SO_REUSEADDR, &On, sizeof On);
  if (Listener < 0 || bind(Listener, Found->ai_addr, Found->ai_addrlen) != 0 ||
      listen(Listener, 1) != 0) {
    std::string Why = std::strerror(errno);
    freeaddrinfo(Found);
    if (Listener >= 0) close(Listener);
    throw ToolError("--listen " + Where + ": " + Why);
  }
  freeaddrinfo(Found);
  return Listener;
}

}  // namespace

int CommandGdb(const CommandWords &Words) {
  Options Given = OptionsParse(Words, {"listen", "modules", "image", "reply-timeout"}, {});
  if (!Given.Has("listen") || !MachineLineGiven(Given))
    throw ToolError(
        "usage: peihost gdb --listen [HOST:]PORT [--modules DIR] [--reply-timeout SECONDS] "
        "(LINE | --image IMAGE)\n" +
        std::string(REMOTE_REPLY_TIMEOUT_HELP) + "\n" + TRANSPORT_ADDRESS_HELP);
  const std::string ModulesDir =
      Given.Has("modules") ? Given.Values["modules"] : std::string(PEIHOST_BUILD_DIR) + "/modules";
  const int Listener = Listen(Given.Values["listen"]);

  MachineLine Machine(Given);
  QemuMachine *Qemu = Machine.Qemu();
  RemoteClientSettings ClientSettings;
  if (Given.Has("reply-timeout"))
    ClientSettings.ReplyTimeout = std::chrono::seconds(std::stoul(Given.Values["reply-timeout"]));
  ClientSettings.ConsoleText = [](std::string_view Text) {
    DescriptorWriteAll(STDERR_FILENO, Text);
  };
  RemoteClient Agent(Machine.Line(), ClientSettings);
  Agent.WaitPrompt(PROMPT_LIMIT, PROMPT_QUIET);
  GdbBridgeSettings Settings = Discover(Agent, ModulesDir);
  Settings.Note = Note;
  try {
    Settings.Locked = !RemoteAgentAccessAllowed(Agent);
  } catch (const ToolError &Error) {
    Note(std::string("cannot tell whether the agent's debug access is locked: ") + Error.what());
  }
  if (Settings.Locked)
    Note(GdbBridgeLockedText() + "; in GDB, monitor why tells what it refused last");
  if (Qemu) Settings.ExitStatus = [Qemu]() { return Qemu->Wait(std::chrono::seconds(5)); };
  Note("listening on " + Given.Values["listen"] + "; in GDB: target remote " +
       (Given.Values["listen"].find(':') == std::string::npos ? ":" : "") + Given.Values["listen"]);

  const int Socket = accept4(Listener, nullptr, nullptr, SOCK_CLOEXEC);
  close(Listener);
  if (Socket < 0) throw ToolError(std::string("accept: ") + std::strerror(errno));
  int On = 1;
  setsockopt(Socket, IPPROTO_TCP, 1 /* TCP_NODELAY */, &On, sizeof On);
  Agent.Connect("gdb");
  GdbBridge Bridge(Agent, Socket, std::move(Settings));
  const size_t DiscoveryWire = Agent.ReplyWireBytes(REMOTE_READ_MEMORY);
  GdbBridgeEnd End = Bridge.Run();
  close(Socket);
  if (Bridge.MemoryPayload() != 0) {
    char Text[256];
    const size_t Wire = Agent.ReplyWireBytes(REMOTE_READ_MEMORY) - DiscoveryWire;
    std::snprintf(Text, sizeof Text,
                  "GDB read %zu bytes of memory: the agent's replies took %zu bytes on the line "
                  "(payload %.3f of them), GDB's m replies %zu bytes (payload %.3f)",
                  Bridge.MemoryPayload(), Wire, (double)Bridge.MemoryPayload() / (double)Wire,
                  Bridge.MemoryReplyBytes(),
                  (double)Bridge.MemoryPayload() / (double)Bridge.MemoryReplyBytes());
    Note(Text);
  }
  if (End == GdbBridgeEnd::GDB_LEFT && !Agent.LineClosed()) {
    Note("GDB left without detaching: detaching from the agent");
    try {
      Agent.Detach();
    } catch (const ToolError &) {
    }
  }
  if (Qemu && Qemu->Running()) Qemu->Stop();
  return 0;
}

}  // namespace peihost
