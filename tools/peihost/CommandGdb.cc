// peihost gdb: a GDB server for the machine the agent holds. It attaches to the
// agent, finds the modules in the machine's flash (volumes, TE images, CodeView
// names) and their ELF files, then serves one GDB session on a TCP port of the
// loopback interface (or the host given).
#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <sstream>

#include "tools/base/FileIo.h"
#include "tools/base/ToolError.h"
#include "tools/gdb/GdbBridge.h"
#include "tools/gdb/GdbModules.h"
#include "tools/peihost/Commands.h"
#include "tools/peihost/CoreStateFiles.h"
#include "tools/peihost/session/MachineLine.h"
#include "tools/peihost/session/Options.h"
#include "tools/peihost/session/PersonTerminal.h"
#include "tools/remote/RemoteAgentState.h"

namespace peihost {

namespace {

constexpr Milliseconds PROMPT_LIMIT = std::chrono::seconds(20);
constexpr Milliseconds PROMPT_QUIET = std::chrono::milliseconds(1500);
void Note(const std::string &Text) {
  DescriptorWriteAll(STDERR_FILENO, "peihost gdb: " + Text + "\n");
}

// [HOST:]PORT on the loopback interface unless a host is named.
int Listen(const std::string &Where) {
  constexpr unsigned long LAST_PORT = 65535;
  const size_t Colon = Where.rfind(':');
  const std::string Host = Colon == std::string::npos ? "127.0.0.1" : Where.substr(0, Colon);
  const std::string Port = Colon == std::string::npos ? Where : Where.substr(Colon + 1);
  if (Port.empty() || Port.size() > 5 ||
      Port.find_first_not_of("0123456789") != std::string::npos || std::stoul(Port) > LAST_PORT)
    throw UsageError("--listen '" + Where + "': the port is a number up to 65535");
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

// The flash's bytes from File once the machine shows that it holds them; through
// the agent otherwise.
void FlashTake(GdbFlash &Flash, const std::string &File) {
  Bytes Image = FileRead(File);
  std::optional<std::string> Differs;
  try {
    Differs = Flash.Compare(Image);
  } catch (const RemoteNoReply &) {
    throw;
  } catch (const ToolError &Error) {  // a file that is no flash image
    Differs = Error.what();
  }
  if (Differs) {
    Note("--flash " + File + " is not what the flash holds (" + *Differs +
         "): the flash is read through the agent");
    return;
  }
  Note("the flash holds " + File + ": flash reads come from it");
  Flash.Use(std::move(Image));
}

// The core's state and the boot events as GDB's monitor commands: peims, ppis,
// hobs, volumes and stop-at, and the events looked for at each stop.
GdbBridgeExtension CoreStateExtension(PeiTarget &Pei) {
  GdbBridgeExtension Extension;
  Extension.MonitorHelp = PeiTarget::Help("monitor ");
  Extension.MonitorHelp.pop_back();
  Extension.Monitor = [&Pei](const std::string &Command) -> std::optional<std::string> {
    std::vector<std::string> Words;
    std::istringstream In(Command);
    for (std::string Word; In >> Word;) Words.push_back(Word);
    if (Words.empty() || !PeiTarget::Knows(Words[0])) return std::nullopt;
    try {
      return Pei.Command(Words);
    } catch (const RemoteNoReply &) {
      throw;
    } catch (const ToolError &Error) {
      return std::string("monitor ") + Words[0] + ": " + Error.what() + "\n";
    }
  };
  Extension.Stopped = [&Pei](const RemoteStopReport &Report) -> std::optional<std::string> {
    PeiStopVerdict Verdict = Pei.Stopped(Report);
    if (Verdict.Resume) return std::nullopt;
    return Verdict.Text;
  };
  Extension.Detaching = [&Pei] { Pei.Disarm(); };
  return Extension;
}

}  // namespace

void CommandGdbDeclare(OptionsDeclaration &Line) {
  Line.About(
          "a GDB server on TCP PORT for stock GDB (target remote :PORT) that drives the stopped "
          "machine through the agent; the modules' symbols come from their ELF files in DIR; "
          "monitor peims, ppis, hobs, volumes and stop-at read the core's state; flash reads "
          "come from the image the flash holds when it is known")
      .Required("listen", "[HOST:]PORT",
                "serve GDB on PORT of HOST (default: the loopback interface)");
  CoreStateFilesDeclare(Line, "for the symbols GDB is given");
  Line.Value("reply-timeout", "SECONDS", REMOTE_REPLY_TIMEOUT_HELP);
  OptionsBaudDeclare(Line);
  Line.Value("flash", "FILE",
             "the image the machine's flash holds; once the flash shows FILE's volume headers, "
             "TE headers and last 128 bytes, flash reads come from FILE (with --image they come "
             "from IMAGE)");
  MachineLineDeclare(Line);
  Line.Operands("(LINE [--flash FILE] | --image IMAGE)", "");
}

int CommandGdb(const Options &Given) {
  const std::string &Where = Given.Need("listen");
  MachineLineCheck(Given);
  if (Given.Has("flash") && Given.Has("image"))
    throw UsageError("--flash names the flash of a LINE; with --image the image is the flash");
  const unsigned ReplySeconds = Given.WholeSeconds("reply-timeout", 0);
  const std::string ModulesDir = CommandSymbolSources(Given).ModulesDir;
  const int Listener = Listen(Where);

  MachineLine Machine(Given);
  QemuMachine *Qemu = Machine.Qemu();
  RemoteClientSettings ClientSettings;
  if (ReplySeconds) ClientSettings.ReplyTimeout = std::chrono::seconds(ReplySeconds);
  ClientSettings.ConsoleText = [](std::string_view Text) {
    DescriptorWriteAll(STDERR_FILENO, Text);
  };
  RemoteClient Agent(Machine.Line(), ClientSettings);
  Agent.WaitPrompt(PROMPT_LIMIT, PROMPT_QUIET);
  auto Flash = std::make_shared<GdbFlash>(Agent);
  if (Given.Has("image")) {
    // QEMU maps the image as the flash: its bytes are the flash's.
    Flash->Use(FileRead(Given.Values.at("image")));
  } else if (Given.Has("flash")) {
    FlashTake(*Flash, Given.Values.at("flash"));
  }
  GdbBridgeSettings Settings = GdbModulesFind(Flash, ModulesDir, Note);
  Settings.Note = Note;
  try {
    Settings.Locked = !RemoteAgentAccessAllowed(Agent);
    // An open agent's console takes istep: 6 bytes to the agent where a register
    // write and a continue take 180.
    Agent.SetTypedSteps(!Settings.Locked);
  } catch (const ToolError &Error) {
    Note(std::string("cannot tell whether the agent's debug access is locked: ") + Error.what());
  }
  if (Settings.Locked)
    Note(GdbBridgeLockedText() + "; in GDB, monitor why tells what it refused last");
  if (Qemu) Settings.ExitStatus = [Qemu]() { return Qemu->Wait(std::chrono::seconds(5)); };
  Note("listening on " + Where + "; in GDB: target remote " +
       (Where.find(':') == std::string::npos ? ":" : "") + Where);
  const size_t StartWire = Agent.WireBytesReceived() + Agent.WireBytesSent();

  const int Socket = accept4(Listener, nullptr, nullptr, SOCK_CLOEXEC);
  close(Listener);
  if (Socket < 0) throw ToolError(std::string("accept: ") + std::strerror(errno));
  int On = 1;
  setsockopt(Socket, IPPROTO_TCP, 1 /* TCP_NODELAY */, &On, sizeof On);
  // The bridge's modules are the ones the core's state names addresses with.
  PeiTargetSettings Files = CoreStateFiles(Given);
  for (const GdbLibrary &Library : Settings.Libraries)
    Files.Modules.push_back(
        {std::filesystem::path(Library.Path).filename().string(), Library.Path, Library.Base, 0});
  PeiTarget Pei(Agent, std::move(Files));
  Settings.Extension = CoreStateExtension(Pei);
  Agent.Connect("gdb");
  GdbBridge Bridge(Agent, Socket, std::move(Settings));
  const size_t DiscoveryWire = Agent.ReplyWireBytes(REMOTE_READ_MEMORY);
  GdbBridgeEnd End = Bridge.Run();
  close(Socket);
  Note("the line carried " + std::to_string(StartWire) + " bytes before the bridge listened, " +
       std::to_string(Agent.WireBytesReceived() + Agent.WireBytesSent() - StartWire) +
       " while GDB was connected");
  if (Bridge.MemoryPayload() != 0) {
    char Text[256];
    const size_t Wire = Agent.ReplyWireBytes(REMOTE_READ_MEMORY) - DiscoveryWire;
    std::snprintf(Text, sizeof Text,
                  "GDB read %zu bytes of memory: the agent's replies took %zu bytes on the line "
                  "(payload %.3f of them), GDB's m replies %zu bytes (payload %.3f)",
                  Bridge.MemoryPayload(), Wire,
                  Wire ? (double)Bridge.MemoryPayload() / (double)Wire : 0.0,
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
