// stop-at: a boot event as an execute breakpoint, held while the event is armed
// and removed once it fires, so that a fired event costs no slot.
//
// PEIM: the entry the core computes from the file's image. PPI: the core's
// InstallPpi (from its services table), where the host reads the list being
// installed and resumes at once when it does not hold that PPI; every other
// installation costs one stop. Migration: the agent's relocation routine (from
// the core's symbols), or the InstallPeiMemory service without them. Hand-off:
// the DXE IPL PPI's Entry; before that PPI exists, first its installation.
#include "DebugAgentContext.h"
#include "DebugAgentHook.h"
#include "Guids.h"
#include "tools/base/GuidText.h"
#include "tools/base/HexText.h"
#include "tools/pei/PeiTarget.h"

namespace peihost {

namespace {

constexpr uint32_t VECTOR_DEBUG = 1;
constexpr uint32_t LIST_LIMIT = PPI_DATABASE_SLOTS;  // no list installs more
constexpr const char *RELOCATION_ROUTINE = "DebugAgentRelocate";
constexpr const char *INSTALL_PPI = "InstallPpi";
constexpr uint32_t FIELD_LINE = 16;

// The arguments of a function stopped at its first instruction: [ESP] is the
// return address, the arguments follow.
uint32_t Argument(PeiMemory &Memory, uint32_t Esp, int Number) {
  return Memory.U32(Esp + 4 * (uint32_t)Number);
}

std::string Listed(const std::vector<std::string> &Words) {
  std::string Text;
  for (const std::string &Word : Words) Text += (Text.empty() ? "" : ", ") + Word;
  return Text;
}

}  // namespace

void PeiTarget::Hold(uint32_t Address) {
  if (Breakpoints_[Address]++ == 0) {
    try {
      Agent_.SetBreakpoint(Address);
    } catch (...) {
      Breakpoints_.erase(Address);
      throw;
    }
  }
}

void PeiTarget::Release(uint32_t Address) {
  auto Found = Breakpoints_.find(Address);
  if (Found == Breakpoints_.end() || --Found->second > 0) return;
  Breakpoints_.erase(Found);
  Agent_.RemoveBreakpoint(Address);
}

void PeiTarget::Disarm() {
  Events_.clear();
  std::map<uint32_t, int> Held;
  Held.swap(Breakpoints_);
  for (const auto &[Address, Count] : Held) {
    try {
      Agent_.RemoveBreakpoint(Address);
    } catch (const RemoteRefused &) {
    }
  }
}

std::optional<uint32_t> PeiTarget::InstallPpiAddress(const PeiLook &Seen) {
  if (Seen.Core) return PeiAddress(Seen.Core->Record.ServicesTable.InstallPpi);
  return Modules().Symbol(INSTALL_PPI);
}

std::string PeiTarget::StopAt(const std::vector<std::string> &Words) {
  if (Words.size() > 2)
    throw ToolError("usage: stop-at [peim:NAME|ppi:NAME-OR-GUID|migration|handoff|clear]");
  if (Words.size() == 1) {
    if (Events_.empty()) return "no boot event armed\n";
    std::string Text;
    for (const Event &Armed : Events_)
      Text += "stop-at " + Armed.Asked + ": " + Armed.Where + " at " + HexText(Armed.Address, 8) +
              (Armed.AtInstall ? "; " + std::to_string(Armed.Passed) + " other installations passed"
                               : "") +
              "\n";
    return Text + std::to_string(Breakpoints_.size()) + " debug-register slot" +
           (Breakpoints_.size() == 1 ? "" : "s") + " held\n";
  }
  if (Words[1] == "clear") {
    const size_t Count = Events_.size();
    Disarm();
    return std::to_string(Count) + " boot event" + (Count == 1 ? "" : "s") + " disarmed\n";
  }
  return Arm(Words[1]);
}

std::string PeiTarget::Arm(const std::string &What) {
  PeiLook Seen = Look();
  const PeiNaming Naming{Names_, Modules(), &Seen.Dispatch};
  Event Armed{};
  Armed.Asked = What;
  if (What.rfind("peim:", 0) == 0) {
    const std::string Name = What.substr(5);
    EFI_GUID Guid{};
    const bool ByGuid = GuidParse(Name, &Guid);
    const PeiPeim *Found = nullptr;
    std::vector<std::string> Known;
    for (const PeiPeim &Peim : Seen.Dispatch.Peims) {
      const std::string Called = Naming.File(Peim.File);
      const PeiModule *Module = Modules().Holding(Peim.File.Sections.Entry);
      Known.push_back(Called);
      if (Called == Name || (ByGuid && GuidEqual(Guid, Peim.File.Name)) ||
          (Module && Modules().Named(Name) == Module))
        Found = &Peim;
    }
    if (!Found)
      throw ToolError("no PEIM file " + Name + " in the volumes (they hold " + Listed(Known) + ")");
    const std::string Called = Naming.File(Found->File);
    if (Found->State == PeiPeimState::RAN || Found->State == PeiPeimState::REFUSED ||
        Found->State == PeiPeimState::CURRENT)
      return "PEIM " + Called + ": " + PeiPeimStateText(Seen.Dispatch, *Found, Naming) +
             "; nothing to stop at\n";
    if (!Found->File.Sections.HeadersInside)
      throw ToolError("PEIM " + Called + " has no entry point the core could call: " +
                      PeiPeimStateText(Seen.Dispatch, *Found, Naming));
    Armed.What = Event::PEIM;
    Armed.Address = Found->File.Sections.Entry;
    Armed.Where = "the entry of PEIM " + Called;
  } else if (What.rfind("ppi:", 0) == 0) {
    const std::string Name = What.substr(4);
    if (std::optional<EFI_GUID> Named = Names_.Find(Name))
      Armed.Guid = *Named;
    else if (!GuidParse(Name, &Armed.Guid))
      throw ToolError("'" + Name + "' is neither a GUID nor a GUID's name");
    if (Seen.Core)
      if (const PeiPpiEntry *Installed = Seen.Core->Ppis.Find(Armed.Guid))
        return "PPI " + Naming.Guid(Armed.Guid) + " is installed already (slot " +
               std::to_string(Installed->Slot) + ", interface " + HexText(Installed->Target, 8) +
               "); nothing to stop at\n";
    std::optional<uint32_t> Install = InstallPpiAddress(Seen);
    if (!Install)
      throw ToolError(
          "the core's InstallPpi is not known before the core starts without the core's symbols");
    Armed.What = Event::PPI;
    Armed.Address = *Install;
    Armed.AtInstall = true;
    Armed.Where = "the core's InstallPpi, for PPI " + Naming.Guid(Armed.Guid);
  } else if (What == "migration") {
    if (Seen.Core && Seen.Core->Record.PeiMemoryInstalled)
      return "permanent memory is installed already (the stack region at " +
             HexText(Seen.Core->Record.StackBase, 8) + "); nothing to stop at\n";
    Armed.What = Event::MIGRATION;
    if (std::optional<uint32_t> Relocate = Modules().Symbol(RELOCATION_ROUTINE)) {
      Armed.Address = *Relocate;
      Armed.Where =
          std::string("the agent's move to permanent memory (") + RELOCATION_ROUTINE + ")";
    } else if (Seen.Core) {
      Armed.Address = PeiAddress(Seen.Core->Record.ServicesTable.InstallPeiMemory);
      Armed.Where =
          "the InstallPeiMemory service (without the core's symbols, the agent's move is not "
          "known)";
    } else {
      throw ToolError(
          "neither the core's symbols nor its services table are at hand before the core starts");
    }
  } else if (What == "handoff") {
    // Once dispatch is over the core goes straight on to the DXE IPL: a stop in
    // another module than the core's is in the DXE IPL, past its Entry.
    const uint32_t Eip = Agent_.ReadRegisters()[REMOTE_EIP];
    if (Seen.Dispatch.Over && Modules().Holding(Eip) &&
        Modules().Holding(Eip) !=
            Modules().Holding(PeiAddress(Seen.Core->Record.ServicesTable.InstallPpi)))
      return "dispatch is over and the machine stopped outside the core: the hand-off has "
             "happened; nothing to stop at\n";
    Armed.What = Event::HANDOFF;
    const PeiPpiEntry *DxeIpl = Seen.Core ? Seen.Core->Ppis.Find(gEfiDxeIplPpiGuid) : nullptr;
    if (DxeIpl) {
      Armed.Address = Seen.Memory.U32(DxeIpl->Target + offsetof(EFI_DXE_IPL_PPI, Entry));
      Armed.Where = "the DXE IPL's Entry";
    } else {
      std::optional<uint32_t> Install = InstallPpiAddress(Seen);
      if (!Install)
        throw ToolError(
            "the core's InstallPpi is not known before the core starts without the core's symbols");
      Armed.Address = *Install;
      Armed.AtInstall = true;
      Armed.Guid = gEfiDxeIplPpiGuid;
      Armed.Where = "the core's InstallPpi, until the DXE IPL PPI is installed, then its Entry";
    }
  } else {
    throw ToolError("stop-at takes peim:NAME, ppi:NAME-OR-GUID, migration or handoff, not '" +
                    What + "'");
  }
  Hold(Armed.Address);
  Events_.push_back(Armed);
  return "stop-at " + What + ": " + Armed.Where + " at " + HexText(Armed.Address, 8) + "; " +
         std::to_string(Breakpoints_.size()) + " debug-register slot" +
         (Breakpoints_.size() == 1 ? "" : "s") + " held until the event" +
         (Events_.size() == 1 ? " fires" : "s fire") + "\n";
}

PeiStopVerdict PeiTarget::Stopped(const RemoteStopReport &Report) {
  PeiStopVerdict Verdict;
  const uint32_t Eip = Report.Registers[REMOTE_EIP];
  if (Events_.empty() || !Report.Stop.IsBreakpoint() || Report.Exception.Vector != VECTOR_DEBUG ||
      !Report.EipRestored || !Breakpoints_.count(Eip))
    return Verdict;
  bool AnyFired = false;
  for (size_t At = 0; At < Events_.size();) {
    Event &Armed = Events_[At];
    if (Armed.Address != Eip) {
      At++;
      continue;
    }
    const std::string Text = Fired(Armed, Report);
    if (Text.empty()) {  // not this one's PPI, or moved on to its next breakpoint
      At++;
      continue;
    }
    Verdict.Text += (Verdict.Text.empty() ? "" : "\n") + Text;
    Release(Armed.Address);
    Events_.erase(Events_.begin() + (long)At);
    AnyFired = true;
  }
  // Only events whose condition did not hold stopped here: unless a breakpoint of
  // someone else's shares the address, the person never sees the stop.
  int Slots = 0;
  for (int Slot = 0; Slot < 4; Slot++) {
    const RemoteSlot Decoded = RemoteSlotDecode(Report.Debug, Slot);
    Slots += Decoded.Enabled && Decoded.Type == 0 && Decoded.Address == Eip;
  }
  if (!AnyFired && Slots <= 1) {
    Verdict.Resume = true;
    SilentResumes_++;
  }
  return Verdict;
}

// The event's words when the stop is its event, "" when the host goes on.
std::string PeiTarget::Fired(Event &Armed, const RemoteStopReport &Report) {
  // Every installation of another PPI comes here: a few fields, in small reads.
  PeiMemory Memory(
      [this](uint32_t Address, uint32_t Count) { return Agent_.ReadMemory(Address, Count); },
      FIELD_LINE);
  const uint32_t Esp = Report.Registers[REMOTE_ESP];
  const EFI_PEI_PPI_DESCRIPTOR *Installing = nullptr;
  EFI_PEI_PPI_DESCRIPTOR Descriptor{};
  uint32_t DescriptorAt = 0;
  if (Armed.AtInstall) {
    const uint32_t List = Argument(Memory, Esp, 2);
    for (uint32_t Index = 0; Index < LIST_LIMIT && !Installing; Index++) {
      DescriptorAt = List + Index * (uint32_t)sizeof(EFI_PEI_PPI_DESCRIPTOR);
      Descriptor = Memory.Get<EFI_PEI_PPI_DESCRIPTOR>(DescriptorAt);
      if (GuidEqual(Memory.Get<EFI_GUID>(PeiAddress(Descriptor.Guid)), Armed.Guid))
        Installing = &Descriptor;
      if (Descriptor.Flags & EFI_PEI_PPI_DESCRIPTOR_TERMINATE_LIST) break;
    }
    if (!Installing) {
      Armed.Passed++;
      return "";
    }
    if (Armed.What == Event::HANDOFF) {
      // The DXE IPL PPI is going in: its Entry is the hand-off. The slot for it is
      // taken before the one here is given back, so that the event is never lost.
      const uint32_t Entry =
          Memory.U32(PeiAddress(Descriptor.Ppi) + offsetof(EFI_DXE_IPL_PPI, Entry));
      try {
        Hold(Entry);
      } catch (const RemoteRefused &) {
        return "hand-off: the DXE IPL PPI is being installed, its Entry at " + HexText(Entry, 8) +
               ", and no debug-register slot is free to stop there";
      }
      Release(Armed.Address);
      Armed.AtInstall = false;
      Armed.Address = Entry;
      Armed.Where = "the DXE IPL's Entry";
      return "";
    }
  }
  PeiLook Seen = Look();
  const PeiNaming Naming{Names_, Modules(), &Seen.Dispatch};
  const std::string Caller = Modules().Describe(Argument(Memory, Esp, 0));
  const PeiPeim *Current = Seen.Dispatch.Current();
  switch (Armed.What) {
    case Event::PEIM: {
      std::string Text = "PEIM ";
      for (const PeiPeim &Peim : Seen.Dispatch.Peims)
        if (Peim.File.Sections.Entry == Armed.Address) {
          Text += Naming.File(Peim.File) + " entered (file " + GuidFormat(Peim.File.Name) +
                  (Peim.Ordinal ? ", ordinal " + std::to_string(*Peim.Ordinal) : "") + ", volume " +
                  HexText(Seen.Dispatch.Volumes[Peim.Volume].Volume.Address, 8) + ")";
          return Text;
        }
      return Text + "entered at " + HexText(Armed.Address, 8);
    }
    case Event::PPI: {
      // The caller names the installer: the current PEIM's own code, or a module
      // that installs on its behalf (the core's own PPIs among them).
      const PeiModule *From = Modules().Holding(Argument(Memory, Esp, 0));
      std::string Who = Current ? "PEIM " + Naming.File(Current->File) : "the core";
      if (From && (!Current || From != Modules().Holding(Current->File.Sections.Entry)))
        Who = From->Name;
      return "PPI " + Naming.Guid(Armed.Guid) + " installed by " + Who +
             (Caller.empty() ? "" : " (from " + Caller + ")") + ": descriptor " +
             HexText(DescriptorAt, 8) + ", interface " + HexText(PeiAddress(Descriptor.Ppi), 8) +
             (Armed.Passed ? "; " + std::to_string(Armed.Passed) + " other installations passed"
                           : "");
    }
    case Event::MIGRATION: {
      std::string Text = "migration: ";
      Text += Current ? "PEIM " + Naming.File(Current->File) : std::string("a PEIM");
      if (Armed.Where.find(RELOCATION_ROUTINE) != std::string::npos) {
        const AGENT_RELOCATION_RECORD Record =
            Memory.Get<AGENT_RELOCATION_RECORD>(Argument(Memory, Esp, 1));
        Text += " installed permanent memory";
        if (Seen.Hobs)
          Text += " (" + HexText(Seen.Hobs->HandOff.EfiMemoryBottom, 8) + "-" +
                  HexText(Seen.Hobs->HandOff.EfiMemoryTop, 8) + ", the HOB list moved to " +
                  HexText(Seen.Hobs->Address, 8) + ")";
        Text +=
            "; the agent's block moves from " + HexText(Seen.Stop.AgentBlock, 8) + " to " +
            HexText(Record.Top - DEBUG_AGENT_BLOCK_SIZE, 8) +
            ", below the new stack's top; the core goes on on the new stack once the PEIM returns";
      } else {
        const uint64_t Begin = Memory.Get<uint64_t>(Esp + 8),
                       Length = Memory.Get<uint64_t>(Esp + 16);
        Text +=
            " calls InstallPeiMemory for " + HexText(Begin, 8) + "-" + HexText(Begin + Length, 8);
      }
      return Text;
    }
    case Event::HANDOFF: {
      size_t NotRun = 0;
      for (const PeiPeim &Peim : Seen.Dispatch.Peims)
        NotRun += Peim.State != PeiPeimState::RAN && Peim.State != PeiPeimState::REFUSED;
      return "hand-off: the core calls the DXE IPL's Entry" +
             (Modules().Describe(Armed.Address).empty()
                  ? ""
                  : " (" + Modules().Describe(Armed.Address) + ")") +
             " with the HOB list at " + HexText(Argument(Memory, Esp, 3), 8) + "; " +
             std::to_string(NotRun) + " PEIM file" + (NotRun == 1 ? "" : "s") +
             " did not run (peims says why)";
    }
  }
  return "";
}

}  // namespace peihost
