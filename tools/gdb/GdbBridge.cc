#include "tools/gdb/GdbBridge.h"

#include <errno.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>

#include "tools/base/HexText.h"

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

std::string Hex32(uint32_t Value) {
  uint8_t Bytes_[4];
  BytesPut32(Bytes_, Value);
  return GdbHexEncode(Bytes_, 4);
}

// "addr,length" with both hexadecimal.
bool AddressLength(std::string_view Text, uint64_t &Address, uint64_t &Length) {
  const size_t Comma = Text.find(',');
  return Comma != std::string_view::npos && GdbHexNumber(Text.substr(0, Comma), Address) &&
         GdbHexNumber(Text.substr(Comma + 1), Length) && Address <= 0xFFFFFFFF;
}

std::string Signal(const RemoteStopReport &Report) {
  switch (Report.Exception.Vector) {
    case 0:
      return "08";  // SIGFPE
    case 6:
      return "04";  // SIGILL
    case 10:
    case 11:
    case 12:
    case 13:
    case 14:
      return "0b";  // SIGSEGV
  }
  return "05";  // SIGTRAP
}

// The flash the settings name, or one read through the agent.
std::shared_ptr<GdbFlash> FlashOf(RemoteClient &Agent, const GdbBridgeSettings &Settings) {
  if (Settings.FlashContent) return Settings.FlashContent;
  auto Flash = std::make_shared<GdbFlash>(Agent);
  Flash->SetVolumes(Settings.Flash);
  return Flash;
}

}  // namespace

GdbBridge::GdbBridge(RemoteClient &Agent, int Socket, GdbBridgeSettings Settings)
    : Agent_(Agent),
      Socket_(Socket),
      Settings_(std::move(Settings)),
      Memory_(Agent_, FlashOf(Agent_, Settings_)) {}

void GdbBridge::Reply(const std::string &Payload) {
  LastReply_ = GdbPacketEncode(Payload);
  if (send(Socket_, LastReply_.data(), LastReply_.size(), MSG_NOSIGNAL) !=
      (ssize_t)LastReply_.size())
    GdbClosed_ = true;
}

bool GdbBridge::ReadSocket(int TimeoutMs) {
  pollfd Wait{Socket_, POLLIN, 0};
  int Ready = poll(&Wait, 1, TimeoutMs);
  if (Ready < 0 && errno != EINTR) throw ToolError(std::string("poll: ") + std::strerror(errno));
  if (Ready <= 0) return false;
  char Buffer[8192];
  ssize_t Got = read(Socket_, Buffer, sizeof Buffer);
  if (Got <= 0) {
    GdbClosed_ = true;
    return false;
  }
  Reader_.Feed(std::string_view(Buffer, (size_t)Got), Events_);
  return true;
}

GdbBridgeEnd GdbBridge::Run() {
  while (!End_) {
    if (Events_.empty() && !ReadSocket(-1) && GdbClosed_) return GdbBridgeEnd::GDB_LEFT;
    std::vector<GdbEvent> Events = std::move(Events_);
    Events_.clear();
    for (const GdbEvent &Event : Events) {
      if (Event.Type == GdbEvent::NACK) {
        send(Socket_, LastReply_.data(), LastReply_.size(), MSG_NOSIGNAL);
        continue;
      }
      if (Event.Type == GdbEvent::BAD_PACKET) {
        if (!NoAck_) send(Socket_, "-", 1, MSG_NOSIGNAL);
        continue;
      }
      if (Event.Type != GdbEvent::PACKET) continue;
      if (!NoAck_) send(Socket_, "+", 1, MSG_NOSIGNAL);
      std::optional<std::string> Answer;
      try {
        Answer = Handle(Event.Payload);
      } catch (const RemoteNoReply &) {
        if (!Agent_.LineClosed()) throw;
        Answer = Exited();
        End_ = GdbBridgeEnd::MACHINE_GONE;
      } catch (const RemoteRefused &Refusal) {
        Answer = Refused(Event.Payload, Refusal);
      } catch (const ToolError &) {
        Answer = "E01";
      }
      if (Answer) Reply(*Answer);
      if (Answer && Event.Payload[0] == 'm' && Answer->size() % 2 == 0) {
        MemoryPayload_ += Answer->size() / 2;
        MemoryReplyBytes_ += LastReply_.size();
      }
      if (Event.Payload == "QStartNoAckMode") NoAck_ = true;
      if (End_ || GdbClosed_) break;
    }
    if (GdbClosed_ && !End_) return GdbBridgeEnd::GDB_LEFT;
  }
  return *End_;
}

std::string GdbBridge::Exited() {
  std::optional<int> Status = Settings_.ExitStatus ? Settings_.ExitStatus() : std::nullopt;
  char Text[8];
  std::snprintf(Text, sizeof Text, "W%02x", Status ? (*Status & 0xFF) : 0);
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
  LastRefusal_ = Refusal.what();
  // A breakpoint's or a watchpoint's refusal looks like a full set of slots.
  if (Refusal.Status == REMOTE_STATUS_REFUSED)
    LastRefusal_ += std::string(" (") + LOCK_CAUSE + ")";
  else if (Settings_.Locked)
    LastRefusal_ += std::string("; debug access is locked on this machine (") + LOCK_CAUSE + ")";
  Settings_.Note(LastRefusal_);
  if (Packet[0] == 'c' || Packet[0] == 's') {
    const std::string Text = "peihost gdb: " + LastRefusal_ + "\n";
    Reply("O" + GdbHexEncode((const uint8_t *)Text.data(), Text.size()));
  }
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
                                : "the agent's last refusal: " + LastRefusal_;
    if (Settings_.Locked) Text += "\n" + GdbBridgeLockedText();
  } else if (Command == "help" || Command.empty()) {
    Text = "monitor why: why the agent last refused a request of GDB's\nmonitor help: this list";
    if (!Settings_.Extension.MonitorHelp.empty()) Text += "\n" + Settings_.Extension.MonitorHelp;
  } else if (std::optional<std::string> Said = Settings_.Extension.Monitor
                                                   ? Settings_.Extension.Monitor(Command)
                                                   : std::nullopt) {
    // Any length: in console packets, which GDB takes before the command's reply.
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

void GdbBridge::Console(const std::string &Text) {
  constexpr size_t PIECE = (GDB_BRIDGE_PACKET_SIZE - 1) / 2;
  for (size_t At = 0; At < Text.size(); At += PIECE)
    Reply("O" + GdbHexEncode((const uint8_t *)Text.data() + At, std::min(PIECE, Text.size() - At)));
}

std::string GdbBridge::Stop(const std::optional<RemoteStopReport> &Report, bool Plain) {
  if (!Report) return "S05";
  const RemoteIa32Registers &R = Report->Registers;
  std::string Reply = "T" + Signal(*Report);
  Reply += "08:" + Hex32(R[REMOTE_EIP]) + ";04:" + Hex32(R[REMOTE_ESP]) +
           ";05:" + Hex32(R[REMOTE_EBP]) + ";";
  if (Plain || !Report->Slot || Report->Stop.IsSingleStep() || !Report->Stop.IsBreakpoint())
    return Reply;
  const RemoteSlot Slot = RemoteSlotDecode(Report->Debug, *Report->Slot);
  if (Slot.Type == 0) return HwBreak_ ? Reply + "hwbreak:;" : Reply;
  if (Slot.Type == 2) return Reply;  // the port-80 watch's I/O slot
  int Kind = Slot.Type == 1 ? 2 : 4;
  uint32_t Address = Slot.Address;
  for (const auto &[Watched, Type] : Watches_)
    if ((Watched & ~(Slot.Length() - 1)) == Slot.Address) Address = Watched, Kind = Type;
  static const char *const Words[] = {"watch", "rwatch", "awatch"};
  return Reply + Words[Kind - 2] + ":" + HexText(Address).substr(2) + ";";
}

std::string GdbBridge::Resume(bool Step) {
  if (Step) {
    Memory_.Stepping(Agent_.ReadRegisters());
    Agent_.Step();
  } else {
    Memory_.Resumed();
    Agent_.Continue();
  }
  while (true) {
    std::optional<RemoteStop> Stopped = Agent_.WaitStop(std::chrono::milliseconds(POLL_MS));
    if (Stopped) {
      LastStop_ = RemoteStopExamine(Agent_, *Stopped);
      const std::optional<std::string> Said = Settings_.Extension.Stopped
                                                  ? Settings_.Extension.Stopped(*LastStop_)
                                                  : std::optional<std::string>("");
      if (!Said) {
        Memory_.Resumed();
        Agent_.Continue();
        continue;
      }
      Memory_.Stopped(*LastStop_);
      if (Said->empty()) return Stop(LastStop_);
      Console(*Said + "\n");
      return Stop(LastStop_, true);
    }
    // The agent cannot be interrupted while the machine runs: an interrupt from
    // GDB waits for the next stop like everything else.
    ReadSocket(0);
    if (GdbClosed_) {
      End_ = GdbBridgeEnd::GDB_LEFT;
      return "";
    }
  }
}

std::string GdbBridge::Registers() {
  RemoteIa32Registers R = Agent_.ReadRegisters();
  std::string Hex;
  for (size_t Number = 0; Number < 16; Number++) Hex += Hex32(R[GDB_TO_AGENT[Number]]);
  return Hex;
}

std::string GdbBridge::WriteRegisters(std::string_view Hex) {
  std::vector<uint8_t> Data;
  if (!GdbHexDecode(Hex.substr(0, std::min<size_t>(Hex.size(), 128)), Data) || Data.size() < 64)
    return "E01";
  RemoteIa32Registers R = Agent_.ReadRegisters();
  for (size_t Number = 0; Number < 16; Number++)
    R[GDB_TO_AGENT[Number]] = BytesGet32(&Data[4 * Number]);
  Agent_.WriteRegisters(R);
  return "OK";
}

std::string GdbBridge::ReadRegister(std::string_view Arguments) {
  uint64_t Number;
  if (!GdbHexNumber(Arguments, Number) || Number >= GDB_CORE_REGISTERS) return "E01";
  if (Number >= 16) return std::string(2 * GdbRegisterBytes(Number), 'x');
  return Hex32(Agent_.ReadRegisters()[GDB_TO_AGENT[Number]]);
}

std::string GdbBridge::WriteRegister(std::string_view Arguments) {
  const size_t Equals = Arguments.find('=');
  uint64_t Number;
  std::vector<uint8_t> Value;
  if (Equals == std::string_view::npos || !GdbHexNumber(Arguments.substr(0, Equals), Number) ||
      Number >= 16 || !GdbHexDecode(Arguments.substr(Equals + 1), Value) || Value.size() != 4)
    return "E01";
  RemoteIa32Registers R = Agent_.ReadRegisters();
  R[GDB_TO_AGENT[Number]] = BytesGet32(Value.data());
  Agent_.WriteRegisters(R);
  return "OK";
}

std::string GdbBridge::ReadMemory(std::string_view Arguments) {
  uint64_t Address, Length;
  if (!AddressLength(Arguments, Address, Length)) return "E01";
  Length = std::min({Length, MEMORY_REPLY_LIMIT, ADDRESS_SPACE_END - Address});
  Bytes Data = Memory_.Read((uint32_t)Address, (uint32_t)Length);
  return GdbHexEncode(Data.data(), Data.size());
}

std::string GdbBridge::WriteMemory(std::string_view Arguments, bool Binary) {
  const size_t Colon = Arguments.find(':');
  uint64_t Address, Length;
  if (Colon == std::string_view::npos ||
      !AddressLength(Arguments.substr(0, Colon), Address, Length))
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
  Memory_.Written((uint32_t)Address, (uint32_t)Length);
  Agent_.WriteMemory((uint32_t)Address, Data);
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
  const int Type = Arguments[0] - '0';
  uint64_t Address, Kind;
  std::string_view Rest = Arguments.substr(2);
  const size_t Semicolon = Rest.find(';');  // conditions and commands: not offered
  if (!AddressLength(Rest.substr(0, Semicolon), Address, Kind)) return "E01";
  if (Type == 0 || Type == 1) {
    if (Insert)
      Agent_.SetBreakpoint((uint32_t)Address);
    else
      Agent_.RemoveBreakpoint((uint32_t)Address);
    return "OK";
  }
  // The length as asked for: one past 32 bits is no watched length either.
  std::optional<uint32_t> Code =
      Kind <= 0xFFFFFFFF ? RemoteLengthCode((uint32_t)Kind) : std::nullopt;
  if (!Code || Address % Kind) return "E01";
  const uint32_t DrType = Type == 2 ? 1 : 3;
  if (Insert)
    Agent_.SetWatchpoint((uint32_t)Address, DrType, *Code);
  else
    Agent_.RemoveWatchpoint((uint32_t)Address, DrType, *Code);
  if (Insert) {
    Watches_.push_back({(uint32_t)Address, Type});
  } else {
    for (size_t At = 0; At < Watches_.size(); At++)
      if (Watches_[At].first == Address && Watches_[At].second == Type) {
        Watches_.erase(Watches_.begin() + (long)At);
        break;
      }
  }
  return "OK";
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
  if (Operation != "read" || !AddressLength(Arguments, Offset, Length)) return "";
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
  if (Packet.empty()) return "";
  const std::string_view Rest = std::string_view(Packet).substr(1);
  switch (Packet[0]) {
    case '?':
      if (!LastStop_) LastStop_ = RemoteStopExamine(Agent_, RemoteStop{});
      return Stop(LastStop_);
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
      std::string Answer = Resume(Packet[0] == 's');
      if (End_) return std::nullopt;
      return Answer;
    }
    case 'Z':
    case 'z':
      return Point(Rest, Packet[0] == 'Z');
    case 'D':
      if (Settings_.Extension.Detaching) Settings_.Extension.Detaching();
      Agent_.Detach();
      End_ = GdbBridgeEnd::DETACHED;
      return "OK";
    case 'k':
      Agent_.Reset();
      End_ = GdbBridgeEnd::KILLED;
      return std::nullopt;
    case 'H':
    case 'T':
      return "OK";
  }
  if (Packet.rfind("vKill", 0) == 0) {
    Agent_.Reset();
    End_ = GdbBridgeEnd::KILLED;
    return "OK";
  }
  if (Packet.rfind("qSupported", 0) == 0) {
    HwBreak_ = Packet.find("hwbreak+") != std::string::npos;
    return "PacketSize=" + HexText(GDB_BRIDGE_PACKET_SIZE).substr(2) +
           ";QStartNoAckMode+;qXfer:features:read+;qXfer:memory-map:read+;"
           "qXfer:libraries:read+;qXfer:exec-file:read+;swbreak+;hwbreak+";
  }
  if (Packet == "QStartNoAckMode") return "OK";
  if (Packet.rfind("qXfer:", 0) == 0) return Transfer(std::string_view(Packet).substr(6));
  if (Packet == "qAttached") return "1";
  if (Packet == "qOffsets") {
    if (Settings_.Libraries.empty()) return "";
    const std::string Offset = HexText(Settings_.Libraries.front().Base).substr(2);
    return "Text=" + Offset + ";Data=" + Offset + ";Bss=" + Offset;
  }
  if (Packet == "qC") return "QC1";
  if (Packet == "qfThreadInfo") return "m1";
  if (Packet == "qsThreadInfo") return "l";
  if (Packet.rfind("qSymbol", 0) == 0) return "OK";
  if (Packet.rfind("qRcmd,", 0) == 0) return Monitor(std::string_view(Packet).substr(6));
  return "";
}

}  // namespace peihost
