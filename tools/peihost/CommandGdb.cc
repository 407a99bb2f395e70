// peihost gdb: a GDB server for the machine the agent holds. It listens at once
// on a TCP port of the loopback interface (or the host given) and serves one GDB
// after another, while it attaches to the agent and finds the modules in the
// machine's flash (volumes, TE images, CodeView names) and their ELF files. It
// ends with the machine's run, when a GDB kills the machine, or on Ctrl-C.
#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <sstream>

#include "tools/base/FileIo.h"
#include "tools/base/ToolError.h"
#include "tools/gdb/GdbConsoleText.h"
#include "tools/gdb/GdbModules.h"
#include "tools/gdb/GdbNmi.h"
#include "tools/gdb/GdbServer.h"
#include "tools/line/QemuMonitor.h"
#include "tools/peihost/Commands.h"
#include "tools/peihost/CoreStateFiles.h"
#include "tools/peihost/session/MachineLine.h"
#include "tools/peihost/session/Options.h"
#include "tools/peihost/session/PersonTerminal.h"
#include "tools/peihost/session/QemuRunEnd.h"
#include "tools/remote/RemoteAgentState.h"
#include "tools/symbols/ConsoleNotes.h"

namespace peihost {

namespace {

constexpr Milliseconds PROMPT_LIMIT = std::chrono::seconds(20);
constexpr Milliseconds PROMPT_QUIET = std::chrono::milliseconds(1500);
// QEMU exits right after the line closes at the end of its run.
constexpr Milliseconds RUN_END_WAIT = std::chrono::seconds(10);

void Note(const std::string &Text) {
  DescriptorWriteAll(STDERR_FILENO, "peihost gdb: " + Text + "\n");
}

// [HOST:]PORT on the loopback interface unless a host is named; port 0 takes any
// free one. The port it got.
int Listen(const std::string &Where, int &Listener) {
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
  Listener = socket(Found->ai_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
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
  sockaddr_in Bound{};
  socklen_t Length = sizeof Bound;
  getsockname(Listener, reinterpret_cast<sockaddr *>(&Bound), &Length);
  return ntohs(Bound.sin_port);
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
  int Listener = -1;
  const int Port = Listen(Where, Listener);
  const std::string Host =
      Where.rfind(':') == std::string::npos ? "" : Where.substr(0, Where.rfind(':'));
  Note("listening on " + (Host.empty() ? "127.0.0.1" : Host) + ":" + std::to_string(Port) +
       "; in GDB: target remote " + Host + ":" + std::to_string(Port));

  SessionSignals Signals;
  // The console's back-trace lines name their module and base: their symbols need
  // nothing read from the machine.
  MachineSymbols ConsoleLineSymbols(CommandSymbolSources(Given));
  ConsoleNotes Notes(ConsoleLineSymbols);
  GdbConsoleText Console([&Notes](const std::string &Line) {
    DescriptorWriteAll(STDERR_FILENO, Notes.Take(Line + "\n"));
  });
  RemoteClientSettings ClientSettings;
  if (ReplySeconds) ClientSettings.ReplyTimeout = std::chrono::seconds(ReplySeconds);
  ClientSettings.ConsoleText = [&Console](std::string_view Text) { Console.Feed(Text); };

  // The start-up's thread makes the machine; the main thread may end its QEMU
  // (a signal before it is up), so that the start-up's reads end.
  std::mutex Making;
  bool Abandoned = false;
  std::unique_ptr<MachineLine> Machine;
  std::unique_ptr<RemoteClient> Agent;
  std::unique_ptr<QemuMonitor> Monitor;
  std::unique_ptr<PeiTarget> Pei;
  size_t DiscoveryWire = 0, StartWire = 0;
  GdbServerSettings Settings;
  Settings.Listener = Listener;
  Settings.Note = Note;
  Settings.Ending = [&Signals] { return Signals.Caught() != 0; };
  Settings.Start = [&]() -> GdbMachine {
    QemuSetup Setup;
    Setup.Monitor = true;  // its nmi stops the machine for GDB's interrupt
    {
      auto Made = std::make_unique<MachineLine>(Given, Setup);
      std::lock_guard<std::mutex> Lock(Making);
      Machine = std::move(Made);
      if (Abandoned && Machine->Qemu()) Machine->Qemu()->Stop();
      if (Abandoned) throw ToolError("the bridge ended before the machine was up");
    }
    Agent = std::make_unique<RemoteClient>(Machine->Line(), ClientSettings);
    Agent->WaitPrompt(PROMPT_LIMIT, PROMPT_QUIET);
    auto Flash = std::make_shared<GdbFlash>(*Agent);
    if (Given.Has("image")) {
      // QEMU maps the image as the flash: its bytes are the flash's.
      Flash->Use(FileRead(Given.Values.at("image")));
    } else if (Given.Has("flash")) {
      FlashTake(*Flash, Given.Values.at("flash"));
    }
    GdbMachine Up{Agent.get(), GdbModulesFind(Flash, ModulesDir, Note)};
    try {
      Up.Settings.Locked = !RemoteAgentAccessAllowed(*Agent);
      // An open agent's console takes istep: 6 bytes to the agent where a register
      // write and a continue take 180.
      Agent->SetTypedSteps(!Up.Settings.Locked);
    } catch (const ToolError &Error) {
      Note(std::string("cannot tell whether the agent's debug access is locked: ") + Error.what());
    }
    if (Up.Settings.Locked)
      Note(GdbBridgeLockedText() + "; in GDB, monitor why tells what it refused last");
    if (QemuMachine *Qemu = Machine->Qemu()) {
      Up.Settings.RunEnd = [Qemu]() -> std::optional<GdbRunEnd> {
        std::optional<int> Status = Qemu->Wait(std::chrono::seconds(5));
        if (!Status) return std::nullopt;
        GdbRunEnd End{*Status, std::nullopt};
        if (Qemu->KilledBy()) End.KilledBy = Qemu->KilledBy();
        return End;
      };
      std::string Why;
      if (GdbNmiArm(*Agent, Why)) {
        Monitor = std::make_unique<QemuMonitor>(Qemu->MonitorPath());
        Up.Settings.Interrupt = [&Monitor] { Monitor->Run("nmi"); };
      } else {
        Note("GDB's interrupt stops the machine only at its next POST-code write: " + Why);
      }
    }
    // The bridge's modules are the ones the core's state names addresses with.
    PeiTargetSettings Files = CoreStateFiles(Given);
    for (const GdbLibrary &Library : Up.Settings.Libraries)
      Files.Modules.push_back(
          {std::filesystem::path(Library.Path).filename().string(), Library.Path, Library.Base, 0});
    Pei = std::make_unique<PeiTarget>(*Agent, std::move(Files));
    Up.Settings.Extension = CoreStateExtension(*Pei);
    Agent->Connect("gdb");
    DiscoveryWire = Agent->ReplyWireBytes(REMOTE_READ_MEMORY);
    StartWire = Agent->WireBytesReceived() + Agent->WireBytesSent();
    Note("the machine is stopped at the agent, and GDB can look at it");
    return Up;
  };
  Settings.AbandonStart = [&] {
    std::lock_guard<std::mutex> Lock(Making);
    Abandoned = true;
    if (Machine && Machine->Qemu()) Machine->Qemu()->Stop();
  };

  GdbServer Server(std::move(Settings));
  const GdbServerEnd End = Server.Run();
  Console.Flush();
  const GdbBridge &Bridge = Server.Bridge();
  if (Bridge.MachineKnown())
    Note("the line carried " + std::to_string(StartWire) + " bytes before GDB could look at " +
         "the machine, " +
         std::to_string(Agent->WireBytesReceived() + Agent->WireBytesSent() - StartWire) +
         " after");
  if (Bridge.MemoryPayload() != 0) {
    char Text[256];
    const size_t Wire = Agent->ReplyWireBytes(REMOTE_READ_MEMORY) - DiscoveryWire;
    std::snprintf(Text, sizeof Text,
                  "GDB read %zu bytes of memory: the agent's replies took %zu bytes on the line "
                  "(payload %.3f of them), GDB's m replies %zu bytes (payload %.3f)",
                  Bridge.MemoryPayload(), Wire,
                  Wire ? (double)Bridge.MemoryPayload() / (double)Wire : 0.0,
                  Bridge.MemoryReplyBytes(),
                  (double)Bridge.MemoryPayload() / (double)Bridge.MemoryReplyBytes());
    Note(Text);
  }
  QemuMachine *Qemu = Machine ? Machine->Qemu() : nullptr;
  if (End == GdbServerEnd::ENDING) {
    Note("stopped by signal " + std::to_string(Signals.Caught()));
    if (Qemu) Qemu->Stop();
    return 0;
  }
  if (!Qemu) {
    Note(End == GdbServerEnd::KILLED ? "GDB killed the machine: it resets"
                                     : "the machine's line closed");
    return 0;
  }
  // The run ended, or GDB's kill reset the machine (QEMU runs with -no-reboot).
  std::optional<int> Status = Qemu->Wait(RUN_END_WAIT);
  if (!Status) {
    Qemu->Stop();
    return 1;
  }
  return QemuRunEndReport("gdb", *Qemu, *Status);
}

}  // namespace peihost
