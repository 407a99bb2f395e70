// The GDB server of peihost gdb: GDB's remote serial protocol on one side, the
// agent's remote protocol on the other. GDB sees one stopped i386 machine: the
// sixteen general registers, memory (the flash marked read-only, so that GDB sets
// hardware breakpoints there), breakpoints and watchpoints in the four debug-
// register slots, continue, single step, detach and kill; and a library list that
// names each module's ELF file and where it lies, for its symbols. A request the
// agent refuses (a locked agent refuses every change) is explained on the bridge's
// standard error, on GDB's console where a resume was refused, and by
// "monitor why" at any time.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "tools/gdb/GdbMemory.h"
#include "tools/gdb/GdbPacket.h"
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

struct GdbBridgeSettings {
  std::vector<FlashVolumeFound> Flash;  // marked read-only in the memory map
  // Where the flash's bytes come from; null for reads through the agent, each
  // byte once a session.
  std::shared_ptr<GdbFlash> FlashContent;
  // The first is GDB's executable (moved by qOffsets), the others its libraries:
  // GDB reads the library list only once it has an executable.
  std::vector<GdbLibrary> Libraries;
  // The machine's exit status once its line has closed (when peihost started it).
  std::function<std::optional<int>()> ExitStatus;
  // The agent's debug access is locked: it refuses every change, GDB's included.
  bool Locked = false;
  // A line for the person who runs the bridge (on its standard error).
  std::function<void(const std::string &)> Note = [](const std::string &) {};
  GdbBridgeExtension Extension;
};

// The largest packet the bridge takes and sends (its payload, escapes included),
// as qSupported announces it.
constexpr size_t GDB_BRIDGE_PACKET_SIZE = 0x800;

// Why a locked agent refuses GDB's changes, and what it serves.
std::string GdbBridgeLockedText();

enum class GdbBridgeEnd { DETACHED, KILLED, GDB_LEFT, MACHINE_GONE };

class GdbBridge {
 public:
  GdbBridge(RemoteClient &Agent, int Socket, GdbBridgeSettings Settings);
  GdbBridgeEnd Run();
  // What GDB's memory reads cost: payload bytes, and the bytes of the m replies.
  size_t MemoryPayload() const { return MemoryPayload_; }
  size_t MemoryReplyBytes() const { return MemoryReplyBytes_; }

  // The XML documents GDB reads through qXfer (GdbDocuments.cc).
  static std::string TargetDescription();
  std::string MemoryMap() const;
  std::string LibraryList() const;

 private:
  std::optional<std::string> Handle(const std::string &Packet);
  std::string Stop(const std::optional<RemoteStopReport> &Report, bool Plain = false);
  std::string Resume(bool Step);
  std::string Registers();
  std::string WriteRegisters(std::string_view Hex);
  std::string ReadRegister(std::string_view Arguments);
  std::string WriteRegister(std::string_view Arguments);
  std::string ReadMemory(std::string_view Arguments);
  std::string WriteMemory(std::string_view Arguments, bool Binary);
  std::string Point(std::string_view Arguments, bool Insert);
  std::string Transfer(std::string_view Arguments);
  std::string Exited();
  std::string Refused(const std::string &Packet, const RemoteRefused &Refusal);
  std::string Monitor(std::string_view Hex);
  void Console(const std::string &Text);
  void Reply(const std::string &Payload);
  bool ReadSocket(int TimeoutMs);

  RemoteClient &Agent_;
  int Socket_;
  GdbBridgeSettings Settings_;
  GdbMemory Memory_;
  GdbPacketReader Reader_;
  std::vector<GdbEvent> Events_;
  std::string LastReply_;
  bool NoAck_ = false;
  size_t MemoryPayload_ = 0, MemoryReplyBytes_ = 0;
  bool GdbClosed_ = false;
  bool HwBreak_ = false;
  std::optional<GdbBridgeEnd> End_;
  std::optional<RemoteStopReport> LastStop_;
  // The watchpoints GDB asked for, by address: their Z type (2 write, 3 read, 4 access).
  std::vector<std::pair<uint32_t, int>> Watches_;
  std::string LastRefusal_;  // why the agent last refused a request of GDB's
};

}  // namespace peihost
