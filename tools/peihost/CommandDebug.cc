// peihost debug: attaches to the agent on a serial line (or boots an image in
// QEMU and attaches to it), runs the commands given after the line, or reads them
// at a prompt. Console text the agent prints meanwhile goes to standard error.
#include <unistd.h>

#include <algorithm>
#include <exception>
#include <sstream>

#include "tools/base/FileIo.h"
#include "tools/base/ToolError.h"
#include "tools/board/BoardDescription.h"
#include "tools/debug/DebugSession.h"
#include "tools/peihost/Commands.h"
#include "tools/peihost/CoreStateFiles.h"
#include "tools/peihost/session/MachineLine.h"
#include "tools/peihost/session/Options.h"
#include "tools/peihost/session/PersonTerminal.h"
#include "tools/peihost/session/PromptLines.h"
#include "tools/peihost/session/QemuRunEnd.h"
#include "tools/symbols/ConsoleNotes.h"
#include "tools/symbols/FlashSymbols.h"

namespace peihost {

namespace {

// The console's first prompt under QEMU comes within a second or two of the line
// opening; a console already at its prompt says nothing, so a quiet line counts.
constexpr Milliseconds PROMPT_LIMIT = std::chrono::seconds(20);
constexpr Milliseconds PROMPT_QUIET = std::chrono::milliseconds(1500);
// QEMU exits right after the line closes at the end of its run.
constexpr Milliseconds RUN_END_WAIT = std::chrono::seconds(10);

constexpr const char *SYMBOLS_USE =
    "for the symbols: an ADDRESS is a number (0x for hexadecimal) or a name of the machine's "
    "modules, Name or Module:Name, with +OFFSET if wanted; stops, bt and bootlog name functions "
    "and source lines";
constexpr const char *STAY_ATTACHED_HELP =
    "leave the agent attached at the end (it then announces its stops and prints none); the "
    "session detaches otherwise, which with feature flag 0x400 lets the machine run on";

std::vector<std::string> SplitWords(const std::string &Line) {
  std::vector<std::string> Words;
  std::istringstream In(Line);
  for (std::string Word; In >> Word;) Words.push_back(Word);
  return Words;
}

// Words as ';'-separated commands, each checked against the table before the
// machine is reached; a UsageError for the first that is not a command.
void CheckScript(const std::vector<std::string> &Words) {
  std::vector<std::string> Command;
  for (size_t At = 0; At <= Words.size(); At++) {
    if (At < Words.size() && Words[At] != ";") {
      Command.push_back(Words[At]);
      continue;
    }
    if (!Command.empty()) DebugCommandCheck(Command);
    Command.clear();
  }
}

// Runs Words as ';'-separated commands; the exit status.
int RunScript(DebugSession &Session, const std::vector<std::string> &Words) {
  std::vector<std::string> Command;
  for (size_t At = 0; At <= Words.size() && !Session.Interrupted(); At++) {
    if (At < Words.size() && Words[At] != ";") {
      Command.push_back(Words[At]);
      continue;
    }
    if (Command.empty()) continue;
    if (!DebugCommandRun(Session, Command)) return 0;
    Command.clear();
  }
  return 0;
}

// Reads commands until quit, the end of the input or a signal.
int RunPrompt(DebugSession &Session, const SessionSignals &Signals) {
  // In JSON, standard output carries the answers alone.
  FILE *Said = Session.Json ? stderr : Session.Out;
  PromptLines Input(Signals, "(peihost) ", Said);
  const bool Person = Input.Person();
  int Status = 0;
  while (!Session.Interrupted()) {
    std::fflush(Session.Out);
    std::optional<std::string> Line = Input.Next();
    if (!Line) break;
    std::vector<std::string> Words = SplitWords(*Line);
    if (Words.empty()) continue;
    try {
      if (!DebugCommandRun(Session, Words)) break;
    } catch (const RemoteNoReply &) {
      throw;
    } catch (const DebugInterrupted &) {
      throw;
    } catch (const ToolError &Error) {
      std::fprintf(Said, "error: %s\n", Error.what());
      Status = 1;
    }
    Session.Agent.Pump(Milliseconds(0));
    if (Session.Agent.LineClosed()) {
      std::fputs("the line closed\n", Said);
      break;
    }
  }
  if (Person && !Session.Interrupted() && Input.Ended()) std::fputs("\n", Said);
  return Status;
}

}  // namespace

void CommandDebugDeclare(OptionsDeclaration &Line) {
  Line.About(
          "the agent's remote protocol: runs the commands given (';' between them) or reads "
          "them at a prompt ('help' lists them); console text goes to standard error; on "
          "--image, a continue that ends the QEMU run exits as run does; peims, ppis, hobs, "
          "volumes and stop-at read the core's state")
      .Value("stop-timeout", "SECONDS", "how long continue and step wait for the next stop (60)")
      .Value("reply-timeout", "SECONDS", REMOTE_REPLY_TIMEOUT_HELP)
      .Flag("stay-attached", STAY_ATTACHED_HELP);
  CoreStateFilesDeclare(Line, SYMBOLS_USE);
  OptionsBaudDeclare(Line);
  Line.Flag("json",
            "answer each command with one JSON object on a line of its own (its words, ok, its "
            "lines and what it read, numbers in decimal), for jq and scripts");
  MachineLineDeclare(Line);
  Line.Script("(LINE | --image IMAGE) [COMMAND [; COMMAND]...]", "")
      .Notes("commands:\n" + DebugCommandHelp());
}

int CommandDebug(const Options &Parsed) {
  Options Given = Parsed;
  std::vector<std::string> Script = Given.Script;
  if (Given.Has("image") && !Given.Operands.empty()) {
    // With --image the first word after the options is already the script's.
    Script.insert(Script.begin(), Given.Operands.begin(), Given.Operands.end());
    Given.Operands.clear();
  }
  MachineLineCheck(Given);
  const unsigned ReplySeconds = Given.WholeSeconds("reply-timeout", 0);
  const unsigned StopSeconds = Given.WholeSeconds("stop-timeout", 0);
  CheckScript(Script);

  MachineLine Machine(Given);
  QemuMachine *Qemu = Machine.Qemu();
  RemoteClientSettings Settings;
  if (ReplySeconds) Settings.ReplyTimeout = std::chrono::seconds(ReplySeconds);
  // What peihost says at the end starts on a line of its own, not after the
  // console's prompt.
  bool ConsoleMidLine = false;
  // Each console line names the module and base an address lies in, so its
  // symbols need nothing read from the machine.
  MachineSymbols ConsoleLineSymbols(CommandSymbolSources(Given));
  ConsoleNotes Notes(ConsoleLineSymbols);
  Settings.ConsoleText = [&ConsoleMidLine, &Notes](std::string_view Text) {
    DescriptorWriteAll(STDERR_FILENO, Notes.Take(Text));
    if (!Text.empty()) ConsoleMidLine = Text.back() != '\n';
  };
  auto EndConsoleLine = [&ConsoleMidLine] {
    if (ConsoleMidLine) DescriptorWriteAll(STDERR_FILENO, "\n");
    ConsoleMidLine = false;
  };
  RemoteClient Agent(Machine.Line(), Settings);
  SessionSignals Signals;
  Agent.WaitPrompt(PROMPT_LIMIT, PROMPT_QUIET);
  PeiTarget Pei(Agent, CoreStateFiles(Given));
  DebugSession Session{Agent, stdout};
  Session.Json = Given.Flag("json");
  Session.Pei = &Pei;
  Session.Interrupted = [&Signals] { return Signals.Caught() != 0; };
  if (Given.Has("stop-timeout")) Session.StopTimeout = std::chrono::seconds(StopSeconds);
  MachineSymbols Symbols(CommandSymbolSources(Given));
  Session.Symbols = &Symbols;
  // The modules come from the image's file, which is quicker than the machine's
  // flash read through the agent: the one the session booted, or the build's when
  // the machine's volume and TE headers show that it runs that one.
  const bool Booted = Given.Has("image");
  const std::string ImagePath =
      Booted ? Given.Values.at("image")
             : std::string(PEIHOST_BUILD_DIR) + "/" + BoardOfBuild().ImageName;
  Session.PlaceSymbols = [&Agent, ImagePath, Booted](MachineSymbols &Into) {
    const FlashRead Machine = [&Agent](uint32_t Address, uint32_t Count) {
      return Agent.ReadMemory(Address, Count);
    };
    if (Booted) return FlashSymbolsPlaceImageFile(Into, ImagePath);
    Bytes Image;
    try {
      Image = FileRead(ImagePath);
    } catch (const ToolError &) {
      // no image built here: the flash it is
    }
    if (std::optional<std::vector<std::string>> Missing =
            FlashSymbolsPlaceImage(Into, Image, Machine))
      return *Missing;
    DescriptorWriteAll(STDERR_FILENO, "peihost debug: the machine does not run " + ImagePath +
                                          ": reading its flash for the modules' places\n");
    return Into.PlaceFlash(Machine, FLASH_SEARCH_LOW);
  };
  const bool Stay = Given.Flag("stay-attached");
  int Status = 1;
  std::exception_ptr Failed;
  try {
    Status = Script.empty() ? RunPrompt(Session, Signals) : RunScript(Session, Script);
  } catch (const DebugInterrupted &) {
  } catch (const ToolError &) {
    // The machine ended the QEMU run it was booted for (the line closed under the
    // request that waited): that end is told below, as peihost run tells it.
    if (Qemu && Agent.LineClosed())
      Status = 0;
    else
      Failed = std::current_exception();
  }
  std::fflush(stdout);
  EndConsoleLine();
  DebugSessionEnd(Session, Stay);
  EndConsoleLine();
  if (Failed) std::rethrow_exception(Failed);
  if (Signals.Caught()) {
    std::fprintf(stderr, "peihost debug: stopped by signal %d\n", Signals.Caught());
    Status = 1;
  }
  if (!Qemu) return Status;
  std::optional<int> Ended =
      Qemu->Wait(Agent.LineClosed() || Session.ResetAsked ? RUN_END_WAIT : Milliseconds(0));
  if (!Ended) {
    Qemu->Stop();
    return Status;
  }
  EndConsoleLine();
  return std::max(Status, QemuRunEndReport("debug", *Qemu, *Ended));
}

}  // namespace peihost
