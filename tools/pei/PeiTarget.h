// The core's state on the machine the agent holds, for peihost debug and the GDB
// bridge alike: the commands peims, ppis, hobs, volumes and stop-at, each a fresh
// look at the stopped machine through the client's memory reads, and the boot
// events armed by stop-at, recognised (and resumed past, when the host's own
// condition does not hold) at each stop before it is reported.
//
//   PeiTarget Pei(Agent, {LayoutPath, ModulesDir});
//   std::string Text = Pei.Command({"peims"});
//   Pei.Command({"stop-at", "peim:DemoConsumer"});
//   Agent.Continue();  ... RemoteStopReport Report = RemoteStopExamine(Agent, Stop);
//   PeiStopVerdict Verdict = Pei.Stopped(Report);  // Resume: continue again, silently
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "tools/pei/PeiWords.h"
#include "tools/remote/RemoteStop.h"

namespace peihost {

struct PeiTargetSettings {
  std::string LayoutPath;  // the image's layout: its files' names, its volumes; "" for none
  std::string ModulesDir;  // the modules' ELF files, for the layout's modules
  // Modules already found (the bridge's libraries): the layout's are then not looked for.
  std::vector<PeiModule> Modules;
};

// What a stop means for the armed events.
struct PeiStopVerdict {
  bool Resume = false;  // a breakpoint of an event whose condition did not hold: go on silently
  std::string Text;     // the event in words, when one fired
};

// One look at the stopped machine.
struct PeiLook {
  explicit PeiLook(PeiRead Read) : Memory(std::move(Read)) {}
  PeiMemory Memory;
  PeiStopPlace Stop;
  PeiCoreSearch Search;
  std::optional<PeiCoreState> Core;
  std::optional<PeiHobList> Hobs;
  PeiDispatch Dispatch;
};

class PeiTarget {
 public:
  PeiTarget(RemoteClient &Agent, PeiTargetSettings Settings);
  ~PeiTarget();

  // Whether Word is one of the commands, and their words for help, a line each
  // after Lead.
  static bool Knows(const std::string &Word);
  static std::string Help(const std::string &Lead = "    ");
  // Runs one command line's words; ToolError for wrong words or a machine that
  // cannot answer them.
  std::string Command(const std::vector<std::string> &Words);

  // Each stop, before it is reported: whether it is an event's, and what it says.
  PeiStopVerdict Stopped(const RemoteStopReport &Report);
  // Removes the breakpoints of the events still armed (before the host leaves).
  void Disarm();
  size_t Armed() const { return Events_.size(); }
  size_t SilentResumes() const { return SilentResumes_; }

  PeiLook Look();
  PeiModules &Modules();
  const GuidNames &Names() const { return Names_; }

 private:
  struct Event {
    enum Kind { PEIM, PPI, MIGRATION, HANDOFF } What = PEIM;
    std::string Asked;
    uint32_t Address = 0;
    EFI_GUID Guid{};         // the PPI waited for (the DXE IPL's, for the hand-off's first stage)
    bool AtInstall = false;  // stopped at InstallPpi: the list being installed decides
    std::string Where;       // what the breakpoint is, in words
    size_t Passed = 0;       // other installations resumed past
  };
  std::string StopAt(const std::vector<std::string> &Words);
  std::string Arm(const std::string &What);
  std::string Fired(Event &Armed, const RemoteStopReport &Report);
  void Take(Event &Armed);
  void Release(uint32_t Address);
  void Hold(uint32_t Address);
  std::optional<uint32_t> InstallPpiAddress(const PeiLook &Seen);

  RemoteClient &Agent_;
  PeiTargetSettings Settings_;
  GuidNames Names_;
  std::vector<uint32_t> Flash_;  // the layout's volumes
  std::unique_ptr<PeiModules> Modules_;
  std::vector<Event> Events_;
  std::map<uint32_t, int> Breakpoints_;  // the events' breakpoints, each set once
  size_t SilentResumes_ = 0;
};

}  // namespace peihost
