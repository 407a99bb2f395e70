// The GDB server of peihost gdb: GDB's remote serial protocol on one side, the
// agent's remote protocol on the other. GDB sees one stopped i386 machine: the
// sixteen general registers, memory (the flash marked read-only, so that GDB sets
// hardware breakpoints there), breakpoints and watchpoints in the four debug-
// register slots (GdbSlots), continue, single and range steps, its interrupt,
// detach and kill; and a library list that names each module's ELF file and where
// it lies, for its symbols. A request the agent refuses (a locked agent refuses
// every change) is explained on the bridge's standard error, on GDB's console
// where a resume was refused, and by "monitor why" at any time.
//
// One bridge serves one GDB after another for as long as the machine's run lasts
// (Serve for each); the next one finds the machine where the last one left it. A
// GDB may connect before the machine is up: what needs no machine is answered at
// once, and the rest waits for it (GdbConnection keeps GDB waiting).
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tools/gdb/GdbConnection.h"
#include "tools/gdb/GdbMemory.h"
#include "tools/gdb/GdbSlots.h"
#include "tools/image/inspect/FlashModules.h"
#include "tools/remote/RemoteStop.h"

namespace peihost {

struct GdbLibrary {
  std::string Path;      // the module's ELF file
  uint32_t Base = 0;     // where its address 0 lies
  uint32_t Segment = 0;  // where its first loadable segment lies
};

// What another part adds to the bridge (peihost gdb adds the core's state and the
// boot events): monitor commands beyond the bridge's own, a look at each stop
// before GDB hears of it, and a last word before the bridge detaches for GDB.
struct GdbBridgeExtension {
  // The output of a monitor command it knows, for GDB's console; nullopt for one
  // it does not know.
  std::function<std::optional<std::string>(const std::string &Command)> Monitor;
  std::string MonitorHelp;  // its lines of monitor help
  // Each stop: nullopt resumes the machine without a word to GDB; otherwise the
  // words for GDB's console ("" for none) that come before the stop reply. A stop
  // it has words for is its own, reported to GDB as a plain trap (GDB resumes at
  // once from a breakpoint stop where it has no breakpoint).
  std::function<std::optional<std::string>(const RemoteStopReport &Report)> Stopped;
  std::function<void()> Detaching;
};

struct GdbRunEnd {
  int Status = 0;
  std::optional<int> KilledBy;
};

struct GdbBridgeSettings {
  std::vector<FlashVolumeFound> Flash;  // marked read-only in the memory map
  // Where the flash's bytes come from; null for reads through the agent, each
  // byte once a session.
  std::shared_ptr<GdbFlash> FlashContent;
  // The first is GDB's executable (moved by qOffsets), the others its libraries:
  // GDB reads the library list only once it has an executable.
  std::vector<GdbLibrary> Libraries;
  // How the machine's run ended once its line has closed (when peihost started
  // it): QEMU's exit status, or the signal that killed it.
  std::function<std::optional<GdbRunEnd>()> RunEnd;
  // The agent's debug access is locked: it refuses every change, GDB's included.
  bool Locked = false;
  // Stops the running machine at once, wherever it is (an NMI through QEMU's
  // monitor, which the agent takes as an exception); empty where the bridge has
  // no such way, on a line to a machine it did not start.
  std::function<void()> Interrupt;
  // A line for the person who runs the bridge (on its standard error).
  std::function<void(const std::string &)> Note = [](const std::string &) {};
  // True once the bridge is to end (a signal came): what waits gives up.
  std::function<bool()> Ending = [] { return false; };
  // For a bridge made before its machine: waits for it while GDB waits, and
  // returns true once MachineUp has been called; false when GDB left or the
  // bridge is ending first.
  std::function<bool(GdbConnection &)> AwaitMachine;
  GdbBridgeExtension Extension;
};

// The largest packet the bridge takes and sends (its payload, escapes included),
// as qSupported announces it.
constexpr size_t GDB_BRIDGE_PACKET_SIZE = 0x800;

// Why a locked agent refuses GDB's changes, and what it serves.
std::string GdbBridgeLockedText();

enum class GdbBridgeEnd { DETACHED, KILLED, GDB_LEFT, MACHINE_GONE, ENDING };

// How a stop is told to GDB: as the stop's own reasons show it (SIGINT when GDB
// asked for an interrupt and none of its points or steps came first), as GDB's
// interrupt, as one of its breakpoints that no slot holds, or as a plain trap (a
// stop the extension has words for).
enum class GdbStopAs { SEEN, INTERRUPT, BREAKPOINT, PLAIN };

// How GDB asked the machine to go on.
struct GdbResume {
  enum Kind { CONTINUE, STEP, RANGE };
  Kind Type = CONTINUE;
  uint32_t Start = 0, End = 0;  // RANGE: step while EIP lies in [Start, End)
};

class GdbBridge {
 public:
  // The machine at hand, its agent attached (connected).
  GdbBridge(RemoteClient &Agent, GdbBridgeSettings Settings);
  // The machine to come (Settings.AwaitMachine).
  explicit GdbBridge(GdbBridgeSettings Settings);
  // The machine is up: its agent, attached, and what was found of it; Settings'
  // callbacks that are empty keep the bridge's.
  void MachineUp(RemoteClient &Agent, GdbBridgeSettings Settings);

  // Serves one GDB until it detaches, is killed or leaves, the machine's run
  // ends, or the bridge is ending.
  GdbBridgeEnd Serve(GdbConnection &Gdb);
  // With no GDB connected: takes what the line brings for up to Timeout (the stop
  // of a machine GDB left running, told on the standard error). False once the
  // machine's run has ended.
  bool Idle(Milliseconds Timeout);
  // The bridge ends: GDB's points leave the slots and the agent is detached, if
  // the machine is stopped at the agent.
  void Leave();
  bool MachineKnown() const { return Agent_ != nullptr; }
  bool Running() const { return Running_; }

  // What GDB's memory reads cost: payload bytes, and the bytes of the m replies.
  size_t MemoryPayload() const { return MemoryPayload_; }
  size_t MemoryReplyBytes() const { return MemoryReplyBytes_; }

  // The XML documents GDB reads through qXfer (GdbDocuments.cc).
  static std::string TargetDescription();
  std::string MemoryMap() const;
  std::string LibraryList() const;

 private:
  // What needs no machine (GdbHandshake.cc); nullopt for the rest.
  std::optional<std::string> HandleAlone(const std::string &Packet);
  std::optional<std::string> Handle(const std::string &Packet);
  std::optional<std::string> HandleCaught(const std::string &Packet);
  std::string Stop(const std::optional<RemoteStopReport> &Report, GdbStopAs As = GdbStopAs::SEEN);
  // GDB's "?": the stop the machine is at; a machine GDB left running is stopped
  // first.
  std::string StopReason();
  // The machine GDB left running stops within Timeout: LastStop_ holds the stop.
  bool AwaitStop(Milliseconds Timeout);
  // GdbStepping.cc: the machine goes on as GDB asked and the stop comes back.
  std::string Resume(const GdbResume &How);
  std::optional<std::string> ResumeFromVCont(std::string_view Actions);
  // The machine goes on and stops: Step for a single step the client has already
  // made, which ends by itself; else a continue.
  std::optional<RemoteStopReport> RunUntilStop(bool Step);
  std::optional<RemoteStopReport> StepOnce(const RemoteIa32Registers &Registers);
  // GDB's interrupt while the machine runs; Tell says why on GDB's console where
  // the stop may be slow to come.
  void Interrupt(bool Tell);
  std::string Registers();
  std::string WriteRegisters(std::string_view Hex);
  std::string ReadRegister(std::string_view Arguments);
  std::string WriteRegister(std::string_view Arguments);
  std::string ReadMemory(std::string_view Arguments);
  std::string WriteMemory(std::string_view Arguments, bool Binary);
  std::string Point(std::string_view Arguments, bool Insert);
  std::string Transfer(std::string_view Arguments);
  std::string Detach();
  std::string Exited();
  std::string Refused(const std::string &Packet, const RemoteRefused &Refusal);
  std::string Monitor(std::string_view Hex);
  void Console(const std::string &Text);
  GdbStepReach Reach();

  RemoteClient *Agent_ = nullptr;
  GdbBridgeSettings Settings_;
  GdbConnection *Gdb_ = nullptr;  // the GDB being served
  std::unique_ptr<GdbSlots> Slots_;
  std::unique_ptr<GdbMemory> Memory_;  // once the machine is up
  size_t MemoryPayload_ = 0, MemoryReplyBytes_ = 0;
  bool HwBreak_ = false;
  std::optional<GdbBridgeEnd> End_;
  std::optional<RemoteStopReport> LastStop_;
  // The machine runs on from a resume whose stop no GDB has heard (GDB left, or
  // a detach let it go).
  bool Running_ = false;
  bool Attached_ = false;        // the agent announces its stops to the bridge
  bool InterruptAsked_ = false;  // during the resume under way
  bool ExtensionStop_ = false;   // the last stop is one the extension had words for
  // The functions of the modules, [start, end), read from their ELF files when
  // first wanted.
  std::optional<std::vector<std::pair<uint32_t, uint32_t>>> Functions_;
  // Why the agent, or the bridge itself, last refused a request of GDB's.
  std::string LastRefusal_, LastRefusalBy_;
};

}  // namespace peihost
