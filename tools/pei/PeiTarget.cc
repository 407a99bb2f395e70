/*
 * Answers the state commands of a debug session by reading the stopped machine through the agent
 * and turning what it finds into text. Command checks the words, takes a new Look, adds names and
 * modules and hands all of it to the text functions. Look searches for the core's private data
 * from the stack pointer and the agent's block, and the HOB list and dispatch state build on that.
 * Names and volume bases are loaded once by the constructor and the module list on first use, so
 * these outlast a single command.
 */
#include "tools/pei/PeiTarget.h"

#include "DebugAgentContext.h"
#include "tools/base/GuidText.h"
#include "tools/base/HexText.h"
#include "tools/board/BoardDescription.h"
#include "tools/image/flash/Layout.h"
#include "tools/remote/RemoteAgentState.h"

namespace peihost {

namespace {

struct CommandWords {
  const char *Name;
  const char *Arguments;
  const char *Help;
};

const CommandWords COMMANDS[] = {
    {"peims", "", "every PEIM file of the volumes, whether it ran, and why not"},
    {"ppis", "", "the installed PPIs and the notifications, pending or delivered"},
    {"hobs", "", "the HOB list in words"},
    {"volumes", "", "the volumes the core searches and their files"},
    {"stop-at", "[EVENT|clear]",
     "stop at peim:NAME, ppi:NAME-OR-GUID, migration or handoff (alone: what is armed)"},
};

}  // namespace

PeiTarget::PeiTarget(RemoteClient &Agent, PeiTargetSettings Settings)
    : Agent_(Agent), Settings_(std::move(Settings)) {
  if (!Settings_.LayoutPath.empty()) {
    const Layout Map = LayoutLoad(Settings_.LayoutPath);
    for (const LayoutVolume &Volume : Map.Volumes) {
      Flash_.push_back((uint32_t)Volume.Base);
      // The first name added for a GUID stays, so the layout's names win over the board's, which
      // are added after them.
      for (const LayoutEntry &Entry : Volume.Entries)
        if (!Entry.Top && !Names_.NameOf(Entry.Guid)) Names_.Add(Entry.Name, Entry.Guid);
    }
  }
  for (const BoardGuidName &Known : BoardOfBuild().GuidNames)
    if (!Names_.NameOf(Known.Guid)) Names_.Add(Known.Name, Known.Guid);
}

// Sends nothing to the agent: events still armed need Disarm while the line is open.
PeiTarget::~PeiTarget() = default;

bool PeiTarget::Knows(const std::string &Word) {
  for (const CommandWords &Command : COMMANDS)
    if (Word == Command.Name) return true;
  return false;
}

std::string PeiTarget::Help(const std::string &Lead) {
  std::string Text;
  for (const CommandWords &Command : COMMANDS) {
    std::string Usage = std::string(Command.Name) + " " + Command.Arguments;
    // Pads to a common help column: "stop-at [EVENT|clear]" has 21 characters and gets 17 spaces.
    // A usage of 38 or more still gets one space.
    Usage.resize(std::max<size_t>(Usage.size() + 1, 38), ' ');
    Text += Lead + Usage + Command.Help + "\n";
  }
  return Text;
}

PeiLook PeiTarget::Look() {
  // The reader captures this target, so a PeiLook must not outlive it.
  PeiLook Seen(
      [this](uint32_t Address, uint32_t Count) { return Agent_.ReadMemory(Address, Count); });
  Seen.Stop.Esp = Agent_.ReadRegisters()[REMOTE_ESP];
  Seen.Stop.AgentBlock = RemoteAgentStateRead(Agent_).Context;
  Seen.Search = PeiCoreFind(Seen.Memory, Seen.Stop);
  // Core and Hobs are filled together or not at all; Command relies on this when it checks Core
  // alone.
  if (Seen.Search.Private) {
    Seen.Core = PeiCoreRead(Seen.Memory, *Seen.Search.Private);
    Seen.Hobs = PeiHobsRead(Seen.Memory, PeiAddress(Seen.Core->Record.HobList));
  }
  Seen.Dispatch = PeiDispatchRead(Seen.Memory, Seen.Core ? &*Seen.Core : nullptr,
                                  Seen.Hobs ? &*Seen.Hobs : nullptr, Flash_, Names_);
  return Seen;
}

// The layout's modules where the machine's volumes hold them, each with its ELF
// file; or the modules given.
PeiModules &PeiTarget::Modules() {
  // Built once and kept, unlike a Look: later calls return the same list without reading the
  // volumes again.
  if (Modules_) return *Modules_;
  Modules_ = std::make_unique<PeiModules>();
  for (const PeiModule &Given : Settings_.Modules) Modules_->Add(Given);
  if (!Settings_.Modules.empty() || Settings_.LayoutPath.empty()) return *Modules_;
  const Layout Map = LayoutLoad(Settings_.LayoutPath);
  PeiMemory Memory(
      [this](uint32_t Address, uint32_t Count) { return Agent_.ReadMemory(Address, Count); });
  for (const LayoutVolume &Planned : Map.Volumes) {
    const PeiVolume Volume = PeiVolumeRead(Memory, (uint32_t)Planned.Base);
    for (const LayoutEntry &Entry : Planned.Entries) {
      if (Entry.Top || Entry.Module.empty()) continue;
      for (const PeiFile &File : Volume.Files) {
        const PeiSections &Image = File.Sections;
        // ImageBase is set only for a TE image whose headers are inside its section, so other
        // files cannot be placed.
        if (!GuidEqual(File.Name, Entry.Guid) || !File.Runnable() ||
            Image.ImageType != EFI_SECTION_TE || !Image.HeadersInside)
          continue;
        // Without a slash rfind gives npos, and npos + 1 wraps to 0, which keeps the whole name.
        const std::string Name = Entry.Module.substr(Entry.Module.rfind('/') + 1);
        const std::string Path =
            Entry.Module[0] == '/' ? Entry.Module : Settings_.ModulesDir + "/" + Entry.Module;
        Modules_->Add(
            {Name, Path, Image.ImageBase, Image.ImageEnd - Image.ImageBase, Image.ImageStart});
      }
    }
  }
  return *Modules_;
}

std::string PeiTarget::Command(const std::vector<std::string> &Words) {
  if (Words.empty() || !Knows(Words[0])) throw ToolError("no such command");
  if (Words[0] == "stop-at") return StopAt(Words);
  if (Words.size() > 1) throw ToolError(Words[0] + " takes no arguments");
  PeiLook Seen = Look();
  const PeiNaming Naming{Names_, Modules(), &Seen.Dispatch};
  if (Words[0] == "peims" || Words[0] == "volumes") {
    std::string Text;
    // These two commands still answer without the core, since the volumes can be read from the
    // layout's bases; the note goes ahead of their text.
    if (!Seen.Core)
      Text = "the core's private data is not on this stack (searched " +
             HexText(Seen.Search.From, 8) + "-" + HexText(Seen.Search.To, 8) +
             "): the core has not started yet, or the machine stopped outside its calls\n";
    return Text + (Words[0] == "peims" ? PeiPeimsText(Seen.Dispatch, Naming)
                                       : PeiVolumesText(Seen.Dispatch, Naming));
  }
  if (!Seen.Core)
    throw ToolError("the core's private data is not on this stack (searched " +
                    HexText(Seen.Search.From, 8) + "-" + HexText(Seen.Search.To, 8) +
                    "): the core has not started yet, or the machine stopped outside its calls");
  if (Words[0] == "ppis") return PeiPpisText(*Seen.Core, *Seen.Hobs, Naming);
  return PeiHobsText(*Seen.Hobs, Naming);
}

}  // namespace peihost
