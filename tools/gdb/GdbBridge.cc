#include "tools/gdb/GdbBridge.h"

#include <errno.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstddef>
#include <cstring>

#include "DebugAgentContext.h"
#include "tools/base/Bytes.h"
#include "tools/base/HexText.h"
#include "tools/gdb/GdbBridgeWords.h"

namespace peihost {

namespace {

constexpr const char *LOCK_CAUSE =
    "the image's unlock marker does not match PEI_DEBUG_UNLOCK_VALUE";

constexpr int POLL_MS = 100;
// GDB's i386 register numbers 0..15 (eax ecx edx ebx esp ebp esi edi eip eflags
// cs ss ds es fs gs) in the agent's register group.
constexpr size_t GDB_TO_AGENT[16] = {REMOTE_EAX, REMOTE_ECX,    REMOTE_EDX, REMOTE_EBX,
                                     REMOTE_ESP, REMOTE_EBP,    REMOTE_ESI, REMOTE_EDI,
                                     REMOTE_EIP, REMOTE_EFLAGS, REMOTE_CS,  REMOTE_SS,
                                     REMOTE_DS,  REMOTE_ES,     REMOTE_FS,  REMOTE_GS};
// The rest of the core feature, unavailable: st0..st7 (10 bytes), fctrl..fop (4).
constexpr size_t GDB_CORE_REGISTERS = 32;
constexpr size_t GdbRegisterBytes(size_t Number) { return Number < 16 ? 4 : Number < 24 ? 10 : 4; }
// What one m reply carries at most, two hex digits a byte: GDB takes a shorter
// reply as the part it can have and asks for the rest.
constexpr uint64_t MEMORY_REPLY_LIMIT = GDB_BRIDGE_PACKET_SIZE / 2;
constexpr uint64_t ADDRESS_SPACE_END = 0x100000000ull;
constexpr size_t MONITOR_ECHO_LIMIT = 64;

std::string SignalOf(const RemoteStopReport &Report) {
  switch (Report.Exception.Vector) {
    case 0:
      return "08";  // SIGFPE
    case EXCEPTION_VECTOR_NMI:
      return SIGNAL_INTERRUPT;
    case 6:
      return "04";  // SIGILL
    case 10:
    case 11:
    case 12:
    case 13:
    case 14:
      return "0b";  // SIGSEGV
  }
  return SIGNAL_TRAP;
}

// The flash the settings name, or one read through the agent.
std::shared_ptr<GdbFlash> FlashOf(RemoteClient &Agent, const GdbBridgeSettings &Settings) {
  if (Settings.FlashContent) return Settings.FlashContent;
  auto Flash = std::make_shared<GdbFlash>(Agent);
  Flash->SetVolumes(Settings.Flash);
  return Flash;
}

}  // namespace

GdbBridge::GdbBridge(RemoteClient &Agent, GdbBridgeSettings Settings)
    : Settings_(std::move(Settings)) {
  MachineUp(Agent, Settings_);
}

GdbBridge::GdbBridge(GdbBridgeSettings Settings) : Settings_(std::move(Settings)) {}

void GdbBridge::MachineUp(RemoteClient &Agent, GdbBridgeSettings Settings) {
  if (!Settings.Interrupt) Settings.Interrupt = Settings_.Interrupt;
  if (!Settings.Ending) Settings.Ending = Settings_.Ending;
  if (!Settings.AwaitMachine) Settings.AwaitMachine = Settings_.AwaitMachine;
  if (!Settings.RunEnd) Settings.RunEnd = Settings_.RunEnd;
  Settings.Note = Settings_.Note;
  Settings_ = std::move(Settings);
  Agent_ = &Agent;
  Attached_ = true;
  Memory_ = std::make_unique<GdbMemory>(Agent, FlashOf(Agent, Settings_));
  Slots_ =
      std::make_unique<GdbSlots>(Agent, Settings_.Note, [this] { return Memory_->AgentBlock(); });
}

// In pieces that each fit one packet: a monitor command's output has any length.
void GdbBridge::Console(const std::string &Text) {
  constexpr size_t PIECE = (GDB_BRIDGE_PACKET_SIZE - 1) / 2;
  if (!Gdb_) return;
  for (size_t At = 0; At < Text.size(); At += PIECE) Gdb_->Console(Text.substr(At, PIECE));
}

GdbBridgeEnd GdbBridge::Serve(GdbConnection &Gdb) {
  Gdb_ = &Gdb;
  End_.reset();
  HwBreak_ = false;
  LastRefusal_.clear();
  while (!End_) {
    std::optional<std::string> Packet = Gdb.NextPacket(0);
    if (!Packet && !Gdb.Closed()) {
      // Asked before looking again: what GDB sent before the bridge was told to
      // end is still served, however late it came in after the look above.
      const bool Ending = Settings_.Ending();
      Packet = Gdb.NextPacket(Ending ? 0 : POLL_MS);
      if (!Packet && Ending) End_ = GdbBridgeEnd::ENDING;
    }
    if (!Packet) {
      if (Gdb.Closed()) End_ = GdbBridgeEnd::GDB_LEFT;
      continue;
    }
    std::optional<std::string> Answer = HandleAlone(*Packet);
    if (!Answer) {
      if (!Agent_ && !(Settings_.AwaitMachine && Settings_.AwaitMachine(Gdb))) {
        End_ = Gdb.Closed() ? GdbBridgeEnd::GDB_LEFT : GdbBridgeEnd::ENDING;
        break;
      }
      Answer = HandleCaught(*Packet);
    }
    if (!Answer) continue;
    Gdb.Reply(*Answer);
    if ((*Packet)[0] == 'm' && Answer->size() % 2 == 0) {
      MemoryPayload_ += Answer->size() / 2;
      MemoryReplyBytes_ += GdbPacketEncode(*Answer).size();
    }
  }
  // A GDB that left without detaching leaves no point of its own in the slots;
  // a machine it left running gets its slots back at the next stop (Idle).
  if ((*End_ == GdbBridgeEnd::GDB_LEFT || *End_ == GdbBridgeEnd::ENDING) && Agent_ && !Running_ &&
      !Agent_->LineClosed()) {
    try {
      Slots_->Release();
    } catch (const ToolError &Error) {
      Settings_.Note(std::string("GDB's points could not all be taken out of the slots: ") +
                     Error.what());
    }
  }
  Gdb_ = nullptr;
  return *End_;
}

bool GdbBridge::AwaitStop(Milliseconds Timeout) {
  if (Attached_) {
    std::optional<RemoteStop> Stopped = Agent_->WaitStop(Timeout);
    if (!Stopped) return false;
    LastStop_ = RemoteStopExamine(*Agent_, *Stopped);
  } else {
    // Detached, the console shows the stop as text and prompts.
    if (!Agent_->WaitPrompt(Timeout, Timeout)) {
      if (Agent_->LineClosed()) throw RemoteNoReply("the line closed while the machine ran");
      return false;
    }
    LastStop_.reset();
  }
  Running_ = false;
  // The machine ran (or a step GDB left ended): nothing read of RAM or of the
  // slots before holds.
  Memory_->Resumed();
  Slots_->Resumed();
  // What a GDB that left the machine running had in the slots goes now.
  Slots_->Release();
  return true;
}

bool GdbBridge::Idle(Milliseconds Timeout) {
  if (!Agent_) return true;
  try {
    if (!Running_) return Agent_->Pump(Timeout);
    if (AwaitStop(Timeout))
      Settings_.Note("the machine stopped with no GDB connected" +
                     (LastStop_ ? " (" + RemoteStopText(*LastStop_) + ")"
                                : std::string(", at the agent's console")) +
                     ": the next GDB finds it there");
    return true;
  } catch (const RemoteNoReply &) {
    if (!Agent_->LineClosed()) throw;
    return false;
  }
}

void GdbBridge::Leave() {
  if (!Agent_ || Agent_->LineClosed()) return;
  if (Running_) {
    Settings_.Note(
        "the machine runs on, the agent attached: it announces its next stop to no "
        "host, and then waits at its console");
    return;
  }
  try {
    if (Settings_.Extension.Detaching) Settings_.Extension.Detaching();
    Slots_->Resumed();  // the extension takes out its own breakpoints
    Slots_->Release();
    if (Attached_) Agent_->Detach();
    Attached_ = false;
  } catch (const ToolError &Error) {
    Settings_.Note(std::string("leaving the agent: ") + Error.what());
  }
}

// A new GDB's first look finds the machine where the last one left it: stopped,
// or running on, in which case the bridge stops it as it would for GDB's
// interrupt (or, with no way to, waits for its next stop while GDB waits).
std::string GdbBridge::StopReason() {
  if (!Running_) {
    if (!Attached_) {
      Agent_->Connect("gdb");
      Attached_ = true;
    }
    if (!LastStop_) LastStop_ = RemoteStopExamine(*Agent_, RemoteStop{});
    return Stop(LastStop_);
  }
  Settings_.Note(Settings_.Interrupt ? "a GDB connected while the machine runs: stopping it"
                                     : "a GDB connected while the machine runs: it waits for the "
                                       "machine's next stop");
  InterruptAsked_ = false;
  if (Settings_.Interrupt) {
    InterruptAsked_ = true;
    Settings_.Interrupt();
  } else if (Attached_) {
    InterruptAsked_ = true;
    Agent_->AskStop();
  }
  while (!AwaitStop(Milliseconds(POLL_MS))) {
    Gdb_->Poll();
    if (Gdb_->Closed() || Settings_.Ending()) {
      End_ = Gdb_->Closed() ? GdbBridgeEnd::GDB_LEFT : GdbBridgeEnd::ENDING;
      return "";
    }
  }
  return StopReason();
}

std::string GdbBridge::Detach() {
  if (Settings_.Extension.Detaching) Settings_.Extension.Detaching();
  Slots_->Resumed();  // the extension takes out its own breakpoints
  Slots_->Release();
  const uint32_t Flags = BytesGet32(
      Agent_
          ->ReadMemory(Memory_->AgentBlock() + offsetof(DEBUG_AGENT_CONTEXT, DebugFeatureFlags), 4)
          .data());
  const bool LetGo = (Flags & DEBUG_FEATURE_BREAK_AFTER_MOVE) != 0;
  Agent_->Detach();
  Attached_ = false;
  // Detached, the agent is at its console, which may set slots of its own.
  Slots_->Resumed();
  End_ = GdbBridgeEnd::DETACHED;
  if (LetGo) {
    Running_ = true;
    Memory_->Resumed();
    LastStop_.reset();
    Settings_.Note("GDB detached, and the agent's feature flag 0x400 lets the machine run on");
  }
  return "OK";
}

std::optional<std::string> GdbBridge::HandleCaught(const std::string &Packet) {
  try {
    return Handle(Packet);
  } catch (const RemoteNoReply &) {
    if (!Agent_->LineClosed()) throw;
    End_ = GdbBridgeEnd::MACHINE_GONE;
    if (!Settings_.RunEnd &&
        (Packet[0] == 'c' || Packet[0] == 's' || Packet.rfind("vCont;", 0) == 0))
      Console("peihost gdb: the machine's line closed: its run ended, or the line was cut\n");
    return Exited();
  } catch (const RemoteRefused &Refusal) {
    return Refused(Packet, Refusal);
  } catch (const ToolError &) {
    return "E01";
  }
}

// GDB's exit reply (W and the status), or its reply for a program killed by a
// signal (X and the signal, which GDB numbers as Linux does for the common ones).
// A line that closed under a machine the bridge did not start tells nothing of
// how its run ended: GDB hears a hang-up, not an exit it cannot know.
std::string GdbBridge::Exited() {
  std::optional<GdbRunEnd> End = Settings_.RunEnd ? Settings_.RunEnd() : std::nullopt;
  char Text[8];
  if (!Settings_.RunEnd)
    std::snprintf(Text, sizeof Text, "X%02x", SIGNAL_HANG_UP);
  else if (End && End->KilledBy)
    std::snprintf(Text, sizeof Text, "X%02x", *End->KilledBy & 0xFF);
  else
    std::snprintf(Text, sizeof Text, "W%02x", End ? (End->Status & 0xFF) : 0);
  return Text;
}

// GDB's error replies carry no text: the person learns why from the bridge's
// note, from GDB's console when a resume was refused (console output, an O
// packet, is allowed only while the target runs, so before the resume's error
// reply), and from "monitor why" after any refusal.
std::string GdbBridgeLockedText() {
  return std::string("debug access is locked on this machine (") + LOCK_CAUSE +
         "): the agent serves reads and continue, and refuses every change (memory and register "
         "writes, breakpoints, watchpoints, steps, kill)";
}

std::string GdbBridge::Refused(const std::string &Packet, const RemoteRefused &Refusal) {
  LastRefusalBy_ = "the agent's";
  LastRefusal_ = Refusal.what();
  // A breakpoint's or a watchpoint's refusal looks like a full set of slots.
  if (Refusal.Status == REMOTE_STATUS_REFUSED)
    LastRefusal_ += std::string(" (") + LOCK_CAUSE + ")";
  else if (Settings_.Locked)
    LastRefusal_ += std::string("; debug access is locked on this machine (") + LOCK_CAUSE + ")";
  Settings_.Note(LastRefusal_);
  if (Packet[0] == 'c' || Packet[0] == 's' || Packet.rfind("vCont;", 0) == 0)
    Console("peihost gdb: " + LastRefusal_ + "\n");
  return "E01";
}

// qRcmd,HEX: GDB's "monitor" command. The answer is the output, hex-encoded.
std::string GdbBridge::Monitor(std::string_view Hex) {
  Bytes Raw;
  if (!GdbHexDecode(Hex, Raw)) return "E01";
  std::string Command(Raw.begin(), Raw.end());
  Command.erase(0, Command.find_first_not_of(" \t"));
  Command.erase(Command.find_last_not_of(" \t") + 1);
  std::string Text;
  if (Command == "why") {
    Text = LastRefusal_.empty() ? "the agent has refused nothing since GDB connected"
                                : LastRefusalBy_ + " last refusal: " + LastRefusal_;
    if (Settings_.Locked) Text += "\n" + GdbBridgeLockedText();
  } else if (Command == "slots") {
    if (!Slots_) return GdbHexEncode((const uint8_t *)"", 0);
    Text = Slots_->Listing();
    Text.pop_back();
  } else if (Command == "help" || Command.empty()) {
    Text =
        "monitor why: why the agent (or the bridge) last refused a request of GDB's\n"
        "monitor slots: who holds each of the four hardware breakpoint slots\n"
        "monitor help: this list";
    if (!Settings_.Extension.MonitorHelp.empty()) Text += "\n" + Settings_.Extension.MonitorHelp;
  } else if (std::optional<std::string> Said = Settings_.Extension.Monitor
                                                   ? Settings_.Extension.Monitor(Command)
                                                   : std::nullopt) {
    // Any length: in console packets, which GDB takes before the command's reply.
    // The command may have set or taken out breakpoints of the extension's own.
    Slots_->Resumed();
    Console(*Said);
    return "OK";
  } else {
    // The command named back only in part: its echo must fit one reply.
    if (Command.size() > MONITOR_ECHO_LIMIT)
      Command = Command.substr(0, MONITOR_ECHO_LIMIT) + "...";
    Text = "peihost gdb has no monitor command '" + Command + "' (monitor help lists them)";
  }
  Text += "\n";
  return GdbHexEncode((const uint8_t *)Text.data(), Text.size());
}

// The stop as GDB hears it. A stop that GDB's interrupt asked for is SIGINT
// unless one of GDB's own points or steps made it first. Only a slot that holds
// one of GDB's points is told as its breakpoint or watchpoint: any other stop (the
// port-80 watch's trap, a slot set at the agent's console, the agent's own
// breakpoint instruction, a fault taken while DR6 still shows an old hit) is a
// plain signal, so that GDB looks for no point of its own there.
std::string GdbBridge::Stop(const std::optional<RemoteStopReport> &Report, GdbStopAs As) {
  if (!Report) return "S05";
  const RemoteIa32Registers &R = Report->Registers;
  const bool Hit = Report->Slot && Report->Exception.Vector == EXCEPTION_VECTOR_DEBUG &&
                   !Report->Stop.IsSingleStep() && Report->Stop.IsBreakpoint();
  const RemoteSlot Slot = Hit ? RemoteSlotDecode(Report->Debug, *Report->Slot) : RemoteSlot{};
  // GDB's point in the slot that fired: its Z type, and the address GDB gave.
  std::optional<GdbPoint> Own;
  for (const GdbPoint &Point : Hit ? Slots_->Wanted() : std::vector<GdbPoint>{})
    if (Point.SlotType() == Slot.Type && (Point.Address & ~(Slot.Length() - 1)) == Slot.Address)
      Own = Point;
  const bool Gdbs = As == GdbStopAs::BREAKPOINT || Report->Stop.IsSingleStep() || Own;
  std::string Signal = SignalOf(*Report);
  if (As == GdbStopAs::INTERRUPT || (InterruptAsked_ && !Gdbs)) Signal = SIGNAL_INTERRUPT;
  std::string Reply = "T" + Signal + "08:" + GdbHex32(R[REMOTE_EIP]) +
                      ";04:" + GdbHex32(R[REMOTE_ESP]) + ";05:" + GdbHex32(R[REMOTE_EBP]) + ";";
  if (As == GdbStopAs::PLAIN || (As == GdbStopAs::SEEN && ExtensionStop_)) return Reply;
  const bool Breakpoint = As == GdbStopAs::BREAKPOINT || (Own && Own->IsBreakpoint());
  if (Breakpoint) return HwBreak_ ? Reply + "hwbreak:;" : Reply;
  if (!Own || Signal == SIGNAL_INTERRUPT) return Reply;
  static const char *const Words[] = {"watch", "rwatch", "awatch"};
  return Reply + Words[Own->Type - 2] + ":" + HexText(Own->Address).substr(2) + ";";
}

std::string GdbBridge::Registers() {
  RemoteIa32Registers R = Agent_->ReadRegisters();
  std::string Hex;
  for (size_t Number = 0; Number < 16; Number++) Hex += GdbHex32(R[GDB_TO_AGENT[Number]]);
  return Hex;
}

std::string GdbBridge::WriteRegisters(std::string_view Hex) {
  std::vector<uint8_t> Data;
  if (!GdbHexDecode(Hex.substr(0, std::min<size_t>(Hex.size(), 128)), Data) || Data.size() < 64)
    return "E01";
  RemoteIa32Registers R = Agent_->ReadRegisters();
  for (size_t Number = 0; Number < 16; Number++)
    R[GDB_TO_AGENT[Number]] = BytesGet32(&Data[4 * Number]);
  Agent_->WriteRegisters(R);
  return "OK";
}

std::string GdbBridge::ReadRegister(std::string_view Arguments) {
  uint64_t Number;
  if (!GdbHexNumber(Arguments, Number) || Number >= GDB_CORE_REGISTERS) return "E01";
  if (Number >= 16) return std::string(2 * GdbRegisterBytes(Number), 'x');
  return GdbHex32(Agent_->ReadRegisters()[GDB_TO_AGENT[Number]]);
}

std::string GdbBridge::WriteRegister(std::string_view Arguments) {
  const size_t Equals = Arguments.find('=');
  uint64_t Number;
  std::vector<uint8_t> Value;
  if (Equals == std::string_view::npos || !GdbHexNumber(Arguments.substr(0, Equals), Number) ||
      Number >= 16 || !GdbHexDecode(Arguments.substr(Equals + 1), Value) || Value.size() != 4)
    return "E01";
  RemoteIa32Registers R = Agent_->ReadRegisters();
  R[GDB_TO_AGENT[Number]] = BytesGet32(Value.data());
  Agent_->WriteRegisters(R);
  return "OK";
}

std::string GdbBridge::ReadMemory(std::string_view Arguments) {
  uint64_t Address, Length;
  if (!GdbAddressLength(Arguments, Address, Length)) return "E01";
  Length = std::min({Length, MEMORY_REPLY_LIMIT, ADDRESS_SPACE_END - Address});
  Bytes Data = Memory_->Read((uint32_t)Address, (uint32_t)Length);
  return GdbHexEncode(Data.data(), Data.size());
}

std::string GdbBridge::WriteMemory(std::string_view Arguments, bool Binary) {
  const size_t Colon = Arguments.find(':');
  uint64_t Address, Length;
  if (Colon == std::string_view::npos ||
      !GdbAddressLength(Arguments.substr(0, Colon), Address, Length))
    return "E01";
  Bytes Data;
  if (Binary) {
    std::string Raw = GdbBinaryUnescape(Arguments.substr(Colon + 1));
    Data.assign(Raw.begin(), Raw.end());
  } else if (!GdbHexDecode(Arguments.substr(Colon + 1), Data)) {
    return "E01";
  }
  // The agent's address wraps at 4 GiB: a write past the end would land at 0.
  if (Data.size() != Length || Address + Length > ADDRESS_SPACE_END) return "E01";
  if (Length == 0) return "OK";  // GDB's probe for the X packet
  Memory_->Written((uint32_t)Address, (uint32_t)Length);
  Agent_->WriteMemory((uint32_t)Address, Data);
  return "OK";
}

// Z/z TYPE,ADDRESS,KIND: execute breakpoints (0 and 1) in a debug-register slot
// through the breakpoint requests, watchpoints (2 write, 3 read, 4 access) through
// "watchpoint!". The processor has no read-only watch: a read watchpoint watches
// every access.
std::string GdbBridge::Point(std::string_view Arguments, bool Insert) {
  // A type the bridge does not know gets the empty reply, whatever follows it.
  if (Arguments.size() < 2 || Arguments[1] != ',' || Arguments[0] < '0' || Arguments[0] > '4')
    return "";
  GdbPoint Point;
  Point.Type = Arguments[0] - '0';
  uint64_t Address, Kind;
  std::string_view Rest = Arguments.substr(2);
  const size_t Semicolon = Rest.find(';');  // conditions and commands: not offered
  if (!GdbAddressLength(Rest.substr(0, Semicolon), Address, Kind)) return "E01";
  Point.Address = (uint32_t)Address;
  if (!Point.IsBreakpoint()) {
    // The length as asked for: one past 32 bits is no watched length either.
    std::optional<uint32_t> Code =
        Kind <= 0xFFFFFFFF ? RemoteLengthCode((uint32_t)Kind) : std::nullopt;
    if (!Code || Address % Kind) return "E01";
    Point.Length = (uint32_t)Kind;
  }
  // A locked agent refuses every point: its own refusal says so, and no slot
  // changes hands.
  if (Settings_.Locked) {
    if (Point.IsBreakpoint() && Insert) Agent_->SetBreakpoint(Point.Address);
    if (Point.IsBreakpoint() && !Insert) Agent_->RemoveBreakpoint(Point.Address);
    if (!Point.IsBreakpoint() && Insert)
      Agent_->SetWatchpoint(Point.Address, Point.SlotType(), Point.LengthCode());
    if (!Point.IsBreakpoint() && !Insert)
      Agent_->RemoveWatchpoint(Point.Address, Point.SlotType(), Point.LengthCode());
    return "OK";
  }
  if (!Insert) {
    Slots_->Remove(Point);
    return "OK";
  }
  std::optional<std::string> Refusal = Slots_->Insert(Point, [this] { return Reach(); });
  if (!Refusal) return "OK";
  LastRefusalBy_ = "peihost gdb's";
  LastRefusal_ = Refusal->substr(sizeof "peihost gdb: " - 1);
  // GDB shows what follows the first '.' after "E." when it cannot insert a
  // breakpoint (a watchpoint's error it words itself).
  return "E.01." + *Refusal;
}

// qXfer:OBJECT:read:ANNEX:OFFSET,LENGTH
std::string GdbBridge::Transfer(std::string_view Arguments) {
  auto Take = [&](std::string_view &From) {
    const size_t Colon = From.find(':');
    std::string_view Word = From.substr(0, Colon);
    From = Colon == std::string_view::npos ? std::string_view() : From.substr(Colon + 1);
    return Word;
  };
  std::string_view Object = Take(Arguments), Operation = Take(Arguments), Annex = Take(Arguments);
  uint64_t Offset, Length;
  if (Operation != "read" || !GdbAddressLength(Arguments, Offset, Length)) return "";
  std::string Document;
  if (Object == "features" && Annex == "target.xml")
    Document = TargetDescription();
  else if (Object == "memory-map" && Annex.empty())
    Document = MemoryMap();
  else if (Object == "libraries" && Annex.empty())
    Document = LibraryList();
  else if (Object == "exec-file" && !Settings_.Libraries.empty())
    Document = Settings_.Libraries.front().Path;
  else
    return "E00";
  if (Offset >= Document.size()) return "l";
  // As much as GDB asked for and one packet holds after the 'm' or 'l', the
  // escapes of '$', '#', '}' and '*' counted; GDB asks again from where it ends.
  std::string Piece;
  for (size_t At = Offset, Room = GDB_BRIDGE_PACKET_SIZE - 1;
       At < Document.size() && Piece.size() < Length; At++) {
    const size_t Wire =
        std::string_view("$#}*").find(Document[At]) == std::string_view::npos ? 1 : 2;
    if (Wire > Room) break;
    Room -= Wire;
    Piece.push_back(Document[At]);
  }
  return (Offset + Piece.size() < Document.size() ? "m" : "l") + Piece;
}

std::optional<std::string> GdbBridge::Handle(const std::string &Packet) {
  const std::string_view Rest = std::string_view(Packet).substr(1);
  switch (Packet[0]) {
    case '?': {
      std::string Answer = StopReason();
      if (End_) return std::nullopt;
      return Answer;
    }
    case 'g':
      return Registers();
    case 'G':
      return WriteRegisters(Rest);
    case 'p':
      return ReadRegister(Rest);
    case 'P':
      return WriteRegister(Rest);
    case 'm':
      return ReadMemory(Rest);
    case 'M':
      return WriteMemory(Rest, false);
    case 'X':
      return WriteMemory(Rest, true);
    case 'c':
    case 's': {
      GdbResume How;
      How.Type = Packet[0] == 's' ? GdbResume::STEP : GdbResume::CONTINUE;
      std::string Answer = Resume(How);
      if (End_ && *End_ != GdbBridgeEnd::MACHINE_GONE) return std::nullopt;
      return Answer;
    }
    case 'Z':
    case 'z':
      return Point(Rest, Packet[0] == 'Z');
    case 'D':
      return Detach();
    case 'k':
      Agent_->Reset();
      End_ = GdbBridgeEnd::KILLED;
      return std::nullopt;
  }
  if (Packet.rfind("vCont;", 0) == 0) {
    std::optional<std::string> Answer = ResumeFromVCont(std::string_view(Packet).substr(6));
    if (End_ && *End_ != GdbBridgeEnd::MACHINE_GONE) return std::nullopt;
    return Answer;
  }
  if (Packet.rfind("vKill", 0) == 0) {
    Agent_->Reset();
    End_ = GdbBridgeEnd::KILLED;
    return "OK";
  }
  if (Packet.rfind("qXfer:", 0) == 0) return Transfer(std::string_view(Packet).substr(6));
  if (Packet == "qOffsets") {
    if (Settings_.Libraries.empty()) return "";
    const std::string Offset = HexText(Settings_.Libraries.front().Base).substr(2);
    return "Text=" + Offset + ";Data=" + Offset + ";Bss=" + Offset;
  }
  if (Packet.rfind("qRcmd,", 0) == 0) return Monitor(std::string_view(Packet).substr(6));
  return "";
}

}  // namespace peihost
