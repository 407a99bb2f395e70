#include "FakeAgent.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstddef>
#include <cstring>

#include "DebugAgentContext.h"
#include "tools/base/ToolError.h"

namespace peihost {

namespace {

constexpr int BYTE_TIMEOUT_MS = 1000;  // the agent's 10,000 polls of 100 us
constexpr uint16_t MINIMUM_LENGTH[REMOTE_COMMAND_COUNT] = {
    12, 8, 8,  8, 0,  0,  0,  16, 16, 0,  0,  0,  12, 0,  0,  0,
    0,  0, 10, 8, 20, 20, 16, 16, 8,  22, 22, 14, 14, 14, 14, 98};
constexpr bool HAS_HANDLER[REMOTE_COMMAND_COUNT] = {1, 1, 1, 1, 0, 0, 0, 1, 1, 0, 0, 0, 1, 0, 0, 0,
                                                    0, 0, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1};

}  // namespace

// The host's end of an in-process line: what it writes is served at once, and
// what the agent sent is there to read. A line with nothing to read waits as a
// silent one does, since nothing can come later.
class FakeAgent::InProcessLine final : public Transport {
 public:
  explicit InProcessLine(FakeAgent &Agent) : Agent_(Agent) {}
  bool Read(std::string &Into, Milliseconds Timeout) override {
    std::lock_guard<std::mutex> Lock(Agent_.Mutex_);
    if (Agent_.Sent_.empty()) {
      if (Agent_.Gone_) return false;
      std::this_thread::sleep_for(Timeout);
      return true;
    }
    Into += Agent_.Sent_;
    Agent_.Sent_.clear();
    return true;
  }
  void Write(std::string_view Bytes) override {
    if (Agent_.Gone_) throw ToolError(Name_ + ": the agent's end has closed");
    Agent_.Feed(Bytes);
  }
  int Descriptor() const override { return -1; }
  const std::string &Name() const override { return Name_; }

 private:
  FakeAgent &Agent_;
  std::string Name_ = "in-process agent";
};

void FakeMachine::ArmPort80Watch() {
  Slots[3] = {0x80, true, true, 2, 0};
  Dr[3] = 0x80;
  Dr7 = (Dr7 & ~(0xFu << 28)) | 2u << 28 | 3u << 6;
  Port80Watch |= 2;
}

uint8_t FakeMachine::Read8(uint32_t Address) const {
  auto Found = Memory.find(Address);
  if (Found != Memory.end()) return Found->second;
  if (Address >= Banner && Address - Banner <= BannerText.size())
    return Address - Banner < BannerText.size() ? (uint8_t)BannerText[Address - Banner] : 0;
  return Backing(Address);
}

FakeAgent::FakeAgent(FakeAgentLine Line) : InProcess_(Line == FakeAgentLine::IN_PROCESS) {
  if (InProcess_) {
    Line_ = std::make_unique<InProcessLine>(*this);
    Greeting_ = true;
    SendRaw("\x1b[c");
    return;
  }
  Listener_ = std::make_unique<UnixListener>("peihost-agent");
  Path_ = Listener_->Path();
  Thread_ = std::thread([this] { Serve(); });
}

Transport &FakeAgent::Line() { return *Line_; }

FakeAgent::~FakeAgent() {
  if (InProcess_) return;
  Stop_ = true;
  Thread_.join();
  if (Client_ >= 0) close(Client_);
}

std::string FakeAgent::ConsoleInput() {
  std::lock_guard<std::mutex> Lock(Mutex_);
  return Input_;
}
std::string FakeAgent::IdentifyAnswer() {
  std::lock_guard<std::mutex> Lock(Mutex_);
  return Answer_;
}
std::vector<std::pair<uint32_t, uint32_t>> FakeAgent::Reads() {
  std::lock_guard<std::mutex> Lock(Mutex_);
  return Reads_;
}

std::vector<uint8_t> FakeAgent::Commands() {
  std::lock_guard<std::mutex> Lock(Mutex_);
  return Commands_;
}
Bytes FakeAgent::LastRequestHeader() {
  std::lock_guard<std::mutex> Lock(Mutex_);
  return Bytes(State_, State_ + 50);
}

bool FakeAgent::ReadRaw(uint8_t &Byte, int TimeoutMs) {
  while (Pending_.empty()) {
    if (InProcess_ || Client_ < 0 || Stop_) return false;
    pollfd Wait{Client_, POLLIN, 0};
    int Slice = TimeoutMs < 50 ? TimeoutMs : 50;
    if (poll(&Wait, 1, Slice) == 1) {
      char Buffer[4096];
      ssize_t Got = read(Client_, Buffer, sizeof Buffer);
      if (Got <= 0) {
        close(Client_);
        Client_ = -1;
        return false;
      }
      Pending_.append(Buffer, (size_t)Got);
    } else {
      TimeoutMs -= Slice;
      if (TimeoutMs <= 0) return false;
    }
  }
  Byte = (uint8_t)Pending_[0];
  Pending_.erase(0, 1);
  return true;
}

bool FakeAgent::ReadByte(uint8_t &Byte) {
  if (!ReadRaw(Byte, BYTE_TIMEOUT_MS)) return false;
  if (Byte != FRAME_ESCAPE) return true;
  if (!ReadRaw(Byte, BYTE_TIMEOUT_MS)) return false;
  Byte = (uint8_t)~Byte;
  return true;
}
bool FakeAgent::ReadU16(uint16_t &Value) {
  uint8_t Low, High;
  if (!ReadByte(Low) || !ReadByte(High)) return false;
  Value = (uint16_t)(Low | High << 8);
  return true;
}
bool FakeAgent::ReadU32(uint32_t &Value) {
  uint16_t Low, High;
  if (!ReadU16(Low) || !ReadU16(High)) return false;
  Value = Low | (uint32_t)High << 16;
  return true;
}
bool FakeAgent::ReadU64(uint64_t &Value) {
  uint32_t Low, High;
  if (!ReadU32(Low) || !ReadU32(High)) return false;
  Value = Low | (uint64_t)High << 32;
  return true;
}
bool FakeAgent::ReadEnd() {
  uint8_t Byte;
  return ReadByte(Byte) && Byte == FRAME_END;
}

void FakeAgent::SendRaw(const std::string &Bytes) {
  if (InProcess_)
    Sent_ += Bytes;
  else if (Client_ >= 0)
    send(Client_, Bytes.data(), Bytes.size(), MSG_NOSIGNAL);
}
void FakeAgent::Put(uint8_t Byte) {
  if (FrameByteNeedsEscape(Byte)) {
    Out_.push_back((char)FRAME_ESCAPE);
    Out_.push_back((char)(uint8_t)~Byte);
  } else {
    Out_.push_back((char)Byte);
  }
}
void FakeAgent::Put32(uint32_t Value) {
  for (int Byte = 0; Byte < 4; Byte++) Put((uint8_t)(Value >> (8 * Byte)));
}
void FakeAgent::Put64(uint64_t Value) {
  Put32((uint32_t)Value);
  Put32((uint32_t)(Value >> 32));
}
void FakeAgent::End() {
  Out_.push_back((char)FRAME_END);
  SendRaw(Out_);
  Out_.clear();
}

void FakeAgent::SendHeader(uint16_t DataLength, bool Notification) {
  REMOTE_PACKET_HEADER &H = *reinterpret_cast<REMOTE_PACKET_HEADER *>(State_);
  H.EtherType[0] = 0x08;
  H.EtherType[1] = 0x00;
  H.IpVersionLength = 0x45;
  H.IpProtocol = 17;
  H.IpDestination = Notification ? HostAddress_ : H.IpSource;
  std::memcpy(H.UdpDestinationPort, Notification ? NotifyPort_ : ReplyPort_, 2);
  H.IpSource = 0;
  H.UdpSourcePort[0] = 0xA0;
  H.UdpSourcePort[1] = 0xB3;
  H.PacketLength = (uint16_t)(8 + DataLength);
  H.UdpLength[0] = (uint8_t)((H.PacketLength + 8) >> 8);
  H.UdpLength[1] = (uint8_t)(H.PacketLength + 8);
  H.UdpChecksum[0] = H.UdpChecksum[1] = 0;
  Out_.assign(1, (char)FRAME_START);
  for (uint8_t Byte : State_) Put(Byte);
}

void FakeAgent::Reply(const Bytes &Data) {
  REMOTE_PACKET_HEADER &H = *reinterpret_cast<REMOTE_PACKET_HEADER *>(State_);
  if (Stale_) {
    uint8_t Sequence = H.SequenceNumber;
    H.SequenceNumber = (uint8_t)(Sequence - 1);
    H.CommandCode |= REMOTE_REPLY_BIT;
    SendHeader((uint16_t)Data.size(), false);
    for (uint8_t Byte : Data) Put(Byte);
    End();
    H.SequenceNumber = Sequence;
  }
  H.CommandCode |= REMOTE_REPLY_BIT;
  SendHeader((uint16_t)Data.size(), false);
  for (uint8_t Byte : Data) Put(Byte);
  End();
}

void FakeAgent::Serve() {
  // Like QEMU's socket chardev, a client that goes is followed by the next one;
  // the console goes on where it was.
  for (bool First = true; !Stop_ && !Gone_; First = false) {
    int Client = -1;
    while (!Stop_ && (Client = Listener_->Accept(std::chrono::milliseconds(50))) < 0) {
    }
    if (Stop_) return;
    Client_ = Client;
    if (First) Greet();
    while (!Stop_ && Client_ >= 0) {
      uint8_t Byte;
      if (!ReadRaw(Byte, 100)) continue;
      std::lock_guard<std::mutex> Lock(Mutex_);
      Take(Byte);
    }
  }
}

// A byte the console read: a key, or the start of a request.
void FakeAgent::Take(uint8_t Byte) {
  if (Greeting_) {
    Answer_.push_back((char)Byte);
    if (Byte != 'c') return;
    Greeting_ = false;
    SendRaw("\nException 3 occurred\nregisters ...\n\r> ");
    return;
  }
  if (Byte != FRAME_START) {
    Input_.push_back((char)Byte);
    Typed(Byte);
    return;
  }
  // The console drops a line typed in part when a request starts.
  Typing_.clear();
  ConsoleExit_ = false;
  bool Whole = true;
  for (uint8_t &Field : State_) Whole = Whole && ReadByte(Field);
  if (Whole) Dispatch();
}

// In process: the host's bytes as it writes them, served until they are used up
// (the host writes each request whole) or a notification waits for its answer.
void FakeAgent::Feed(std::string_view Received) {
  std::lock_guard<std::mutex> Lock(Mutex_);
  Pending_.append(Received);
  AwaitAck();
  uint8_t Byte;
  while (!Gone_ && AckAttempts_ == 0 && ReadRaw(Byte, 0)) Take(Byte);
}

void FakeAgent::Hang() {
  Gone_ = true;
  if (!InProcess_) shutdown(Client_, SHUT_RDWR);
}

// The machine runs as the test says, and comes back to the console.
void FakeAgent::Resume() {
  FakeMachine &M = Machine_;
  ConsoleExit_ = true;
  std::optional<uint32_t> Vector = Run_ ? Run_(M) : std::nullopt;
  if (!Vector) {
    Hang();
    return;
  }
  M.Vector = *Vector;
  ConsoleExit_ = false;
  if (Attached_)
    Notify();
  else
    SendRaw("\nException " + std::to_string(*Vector) + " occurred\n");
  SendRaw("\r> ");
}

// A key at the console's prompt, echoed as its line editor does; a line ends at
// CR, and of its commands the fake knows go, istep (the trap flag in the saved
// EFLAGS) and the port-80 watch's p80s; a locked console refuses istep and p80s
// without a word, as the console does.
void FakeAgent::Typed(uint8_t Byte) {
  FakeMachine &M = Machine_;
  if (Byte == '\r') {
    SendRaw("\n");
    const std::string Line = std::move(Typing_);
    Typing_.clear();
    if (Line == "istep" && Allowed()) {
      M.Registers[9] |= 0x100;
      Resume();
      return;
    }
    if (Line == "go") {
      Resume();
      return;
    }
    if (Allowed() && Line == "p80s en") M.ArmPort80Watch();
    if (Allowed() && Line == "p80s dis") {
      M.Port80Watch &= ~2u;
      M.Slots[3] = {0, false, false, 4, 0};
      M.Dr7 &= ~(3u << 6);
    }
    SendRaw("\r> ");
    return;
  }
  if (Byte < 0x20 || Byte > 0x7E) return;
  Typing_.push_back((char)Byte);
  SendRaw(std::string(1, (char)Byte));
}

// The console's wait for a terminal: the identify query until one answers; then
// the stop report and the prompt.
void FakeAgent::Greet() {
  std::string Answer;
  while (!Stop_ && Client_ >= 0 && Answer.find('c') == std::string::npos) {
    SendRaw("\x1b[c");
    uint8_t Byte;
    while (ReadRaw(Byte, 200)) {
      Answer.push_back((char)Byte);
      if (Byte == 'c') break;
    }
  }
  {
    std::lock_guard<std::mutex> Lock(Mutex_);
    Answer_ = Answer;
  }
  SendRaw("\nException 3 occurred\nregisters ...\n\r> ");
}

void FakeAgent::Dispatch() {
  REMOTE_PACKET_HEADER &H = *reinterpret_cast<REMOTE_PACKET_HEADER *>(State_);
  const uint8_t Command = H.CommandCode & REMOTE_COMMAND_MASK;
  if ((H.CommandCode & REMOTE_REPLY_BIT) || H.PacketLength < MINIMUM_LENGTH[Command]) return;
  if (!HAS_HANDLER[Command]) return;
  Requests_++;
  Commands_.push_back(Command);
  Handle(Command);
}

// The agent's block shows the attachment, the feature flags and the access it
// allows where the real one keeps them; the rest of it reads as memory.
uint8_t FakeAgent::ContextRead8(uint32_t Address) const {
  const FakeMachine &M = Machine_;
  const uint32_t Context = M.IdtBase - DEBUG_AGENT_IDT_OFFSET;
  const uint32_t Attached =
      Context + offsetof(DEBUG_AGENT_CONTEXT, RemoteState) + offsetof(REMOTE_STATE, HostAttached);
  const uint32_t Flags = Context + offsetof(DEBUG_AGENT_CONTEXT, DebugFeatureFlags);
  if (Address == Attached) return Attached_ ? 1 : 0;
  if (Address == Context + offsetof(DEBUG_AGENT_CONTEXT, DebugAccessAllowed))
    return M.DebugAccessAllowed ? 1 : 0;
  if (Address - Flags < 4) return (uint8_t)(M.FeatureFlags >> (8 * (Address - Flags)));
  const uint32_t Table = Context + offsetof(DEBUG_AGENT_CONTEXT, Breakpoints);
  if (Address - Table < sizeof(BREAKPOINT_SLOT) * 4) {
    const FakeSlot &Slot = M.Slots[(Address - Table) / sizeof(BREAKPOINT_SLOT)];
    BREAKPOINT_SLOT Seen = {Slot.Address, Slot.Enabled, Slot.Valid, Slot.Type, Slot.Length};
    return reinterpret_cast<const uint8_t *>(&Seen)[(Address - Table) % sizeof(BREAKPOINT_SLOT)];
  }
  const uint32_t Watch = Context + offsetof(DEBUG_AGENT_CONTEXT, Port80Watch);
  if (Address - Watch < 4) return (uint8_t)(M.Port80Watch >> (8 * (Address - Watch)));
  return M.Read8(Address);
}

void FakeAgent::ContextWrite8(uint32_t Address, uint8_t Value) {
  FakeMachine &M = Machine_;
  const uint32_t Watch =
      M.IdtBase - DEBUG_AGENT_IDT_OFFSET + offsetof(DEBUG_AGENT_CONTEXT, Port80Watch);
  if (Address - Watch < 4) {
    const uint32_t Shift = 8 * (Address - Watch);
    M.Port80Watch = (M.Port80Watch & ~(0xFFu << Shift)) | (uint32_t)Value << Shift;
    return;
  }
  M.Write8(Address, Value);
}

void FakeAgent::Handle(uint8_t Command) {
  FakeMachine &M = Machine_;
  REMOTE_PACKET_HEADER &H = *reinterpret_cast<REMOTE_PACKET_HEADER *>(State_);
  // A dropped request is read in full and then not answered.
  auto Lost = [&] {
    if (Drop_ <= 0) return false;
    Drop_--;
    return true;
  };
  auto Slot = [&](int N) -> FakeSlot & { return M.Slots[N]; };
  auto DrSet = [&](int N) {
    M.Dr[N] = Slot(N).Address;
    M.Dr7 = (M.Dr7 & ~(0xFu << (16 + 4 * N))) |
            (((Slot(N).Length << 2) | Slot(N).Type) << (16 + 4 * N));
  };
  auto DrEnable = [&](int N, bool On) {
    M.Dr7 = On ? M.Dr7 | (3u << (2 * N)) : M.Dr7 & ~(3u << (2 * N));
    Slot(N).Enabled = On;
  };
  switch (Command) {
    case REMOTE_CONNECT: {
      uint8_t Ports[4], Byte = 1;
      for (uint8_t &P : Ports)
        if (!ReadByte(P)) return;
      while (Byte != 0)
        if (!ReadByte(Byte)) return;
      if (!ReadEnd() || Lost()) return;
      std::memcpy(ReplyPort_, Ports, 2);
      std::memcpy(NotifyPort_, Ports + 2, 2);
      HostAddress_ = H.IpSource;
      NotifySequence_ = H.SequenceNumber;
      Attached_ = true;
      StatusReply(0);
      return;
    }
    case REMOTE_DETACH:
      if (!ReadEnd() || Lost()) return;
      Attached_ = false;
      if (M.FeatureFlags & 0x400) ConsoleExit_ = true;
      Reply({});
      break;
    case REMOTE_GET_TARGET_INFO:
    case REMOTE_GET_VERSION: {
      if (!ReadEnd() || Lost()) return;
      Bytes Data(Command == REMOTE_GET_VERSION ? 16 : 12);
      const uint32_t Words[2][4] = {{1, 7, 3, 0}, {12, 1, 0, 0}};
      for (size_t W = 0; W < Data.size() / 4; W++)
        BytesPut32(&Data[4 * W], Words[Command == REMOTE_GET_VERSION][W]);
      Reply(Data);
      return;
    }
    case REMOTE_READ_REGISTERS: {
      uint32_t Ignored, Group;
      if (!ReadU32(Ignored) || !ReadU32(Group) || !ReadEnd() || Lost()) return;
      std::vector<uint32_t> Words;
      if (Group == 1) Words.assign(M.Registers.begin(), M.Registers.end());
      if (Group == 3) Words = {M.Vector, M.ExceptionData, M.Cr2};
      if (Group == 10) Words = {M.Dr[0], M.Dr[1], M.Dr[2], M.Dr[3], 0, 0, M.Dr6, M.Dr7};
      if (Group == 2 || Group == 5) Words.assign(131, 0);
      if (Words.empty()) return StatusReply(REMOTE_STATUS_UNSUPPORTED);
      Bytes Data(4 + 4 * Words.size());
      for (size_t W = 0; W < Words.size(); W++) BytesPut32(&Data[4 + 4 * W], Words[W]);
      Reply(Data);
      return;
    }
    case REMOTE_WRITE_REGISTERS: {
      uint32_t Ignored, Group;
      if (!ReadU32(Ignored) || !ReadU32(Group)) return;
      if (Group != 1) {
        if (Group == 2 || Group == 5)
          for (int B = 0; B < 524; B++)
            if (uint8_t Byte; !ReadByte(Byte)) return;
        if (!ReadEnd() || Lost()) return;
        if (Group == 2 || Group == 5) StatusReply(0);
        return;
      }
      std::array<uint32_t, 16> Values;
      for (uint32_t &Value : Values)
        if (!ReadU32(Value)) return;
      if (!ReadEnd() || Lost()) return;
      if (Allowed()) M.Registers = Values;
      StatusReply(Allowed() ? 0 : REMOTE_STATUS_REFUSED);
      return;
    }
    case REMOTE_CONTINUE: {
      uint32_t Ignored;
      if (!ReadU32(Ignored) || !ReadEnd() || Lost()) return;
      Reply({});
      Resume();
      return;
    }
    case REMOTE_SET_REPLY_PORT: {
      uint8_t Port[2];
      if (!ReadByte(Port[0]) || !ReadByte(Port[1]) || !ReadEnd() || Lost()) return;
      std::memcpy(ReplyPort_, Port, 2);
      Reply({});
      return;
    }
    case REMOTE_RESET:
      if (!ReadEnd() || Lost()) return;
      if (!Allowed()) {
        StatusReply(REMOTE_STATUS_REFUSED);
        return;
      }
      Reply({});
      M.ResetValues.insert(M.ResetValues.end(), {2, 6});
      Hang();
      return;
    case REMOTE_READ_MEMORY:
    case REMOTE_READ_MEMORY_EX: {
      uint64_t Address;
      uint32_t Count;
      uint16_t Ignored;
      if (!ReadU64(Address) || !ReadU32(Count)) return;
      if (Command == REMOTE_READ_MEMORY_EX && !ReadU16(Ignored)) return;
      if (!ReadEnd() || Lost()) return;
      if (Count > REMOTE_MEMORY_READ_LIMIT) return StatusReply(REMOTE_STATUS_COUNT_TOO_LARGE);
      Bytes Data(4 + Count);
      for (uint32_t At = 0; At < Count; At++) Data[4 + At] = ContextRead8((uint32_t)Address + At);
      Reads_.push_back({(uint32_t)Address, Count});
      Reply(Data);
      return;
    }
    case REMOTE_WRITE_MEMORY:
    case REMOTE_WRITE_MEMORY_EX: {
      uint64_t Address;
      uint32_t Count;
      uint16_t Ignored;
      if (!ReadU64(Address) || !ReadU32(Count)) return;
      if (Command == REMOTE_WRITE_MEMORY_EX && !ReadU16(Ignored)) return;
      std::vector<std::pair<uint32_t, uint8_t>> Stores;
      uint8_t Byte;
      if (!ReadByte(Byte)) return;
      for (uint32_t At = 0; At < Count; At++) {
        Stores.push_back({(uint32_t)Address + At, Byte});
        if (!ReadByte(Byte)) return;
      }
      if (Byte != FRAME_END || Lost()) return;
      if (Allowed())
        for (auto [Where, Value] : Stores) ContextWrite8(Where, Value);
      StatusReply(Allowed() ? 0 : REMOTE_STATUS_REFUSED);
      return;
    }
    case REMOTE_SET_BREAKPOINT:
    case REMOTE_REMOVE_BREAKPOINT: {
      uint64_t Address;
      if (!ReadU64(Address) || !ReadEnd() || Lost()) return;
      if (Command == REMOTE_SET_BREAKPOINT) {
        for (int N = 0; Allowed() && N < 4; N++) {
          if (Slot(N).Valid) continue;
          Slot(N) = {(uint32_t)Address, false, true, 0, 0};
          DrSet(N);
          DrEnable(N, true);
          return StatusReply(0);
        }
        return StatusReply(REMOTE_STATUS_BREAKPOINT_NOT_SET);
      }
      for (int N = 0; Allowed() && N < 4; N++) {
        FakeSlot &S = Slot(N);
        if (!S.Valid || !S.Enabled || S.Type != 0 || S.Length != 0 || S.Address != Address)
          continue;
        DrEnable(N, false);
        S = {0, false, false, 4, S.Length};
        return StatusReply(0);
      }
      return StatusReply(REMOTE_STATUS_BREAKPOINT_NOT_FOUND);
    }
    case REMOTE_GET_NAME:
      if (!ReadEnd() || Lost()) return;
      H.CommandCode |= REMOTE_REPLY_BIT;
      SendHeader(3, false);
      Out_ += "EFI";
      End();
      return;
    case REMOTE_READ_PORT:
    case REMOTE_WRITE_PORT: {
      uint16_t Ignored, Port, Size;
      uint32_t Value = 0;
      if (!ReadU16(Ignored) || !ReadU16(Port) || !ReadU16(Size)) return;
      const bool Served = Size == 1 || Size == 2 || Size == 4;
      if (Command == REMOTE_WRITE_PORT && Served)
        for (uint16_t B = 0; B < Size; B++) {
          uint8_t Byte;
          if (!ReadByte(Byte)) return;
          Value |= (uint32_t)Byte << (8 * B);
        }
      if (!ReadEnd() || Lost()) return;
      if (!Allowed()) return StatusReply(REMOTE_STATUS_REFUSED);
      if (!Served) return StatusReply(REMOTE_STATUS_UNSUPPORTED);
      if (Command == REMOTE_WRITE_PORT) {
        M.PortWrites.push_back({Port, Value});
        return StatusReply(0);
      }
      auto Found = M.Ports.find(Port);
      Value = Found == M.Ports.end() ? 0xFFFFFFFF : Found->second;
      Bytes Data(4 + Size);
      for (uint16_t B = 0; B < Size; B++) Data[4 + B] = (uint8_t)(Value >> (8 * B));
      Reply(Data);
      return;
    }
    case REMOTE_READ_MSR:
    case REMOTE_WRITE_MSR: {
      uint32_t Index;
      uint16_t Ignored;
      uint64_t Value = 0;
      if (!ReadU32(Index) || !ReadU16(Ignored)) return;
      if (Command == REMOTE_WRITE_MSR && !ReadU64(Value)) return;
      if (!ReadEnd() || Lost()) return;
      if (Command == REMOTE_WRITE_MSR) {
        if (Allowed()) M.Msrs[Index] = Value;
        return StatusReply(Allowed() ? 0 : REMOTE_STATUS_REFUSED);
      }
      Bytes Data(12);
      BytesPut64(&Data[4], M.Msrs.count(Index) ? M.Msrs[Index] : 0);
      Reply(Data);
      return;
    }
    case REMOTE_TEXT_REQUEST:
      Text();
      return;
  }
}

void FakeAgent::Text() {
  FakeMachine &M = Machine_;
  uint8_t T[90], R[90] = {};
  for (uint8_t &Byte : T)
    if (!ReadByte(Byte)) return;
  uint8_t ResetValue = 0;
  auto Is = [&](const char *Keyword) { return std::memcmp(T, Keyword, std::strlen(Keyword)) == 0; };
  auto Say = [&](const char *Word) { std::memcpy(R, Word, 4); };
  if (Is("bootlog!")) {
    Say("OK!");
    BytesPut32(R + 3, M.OutputLog);
    BytesPut32(R + 7, 4096);
    BytesPut32(R + 11, M.OutputLogIndex);
  } else if (Is("smckeyinfo!") || Is("smckeyread!")) {
    // The key's first character is the top byte of the u32 at T[11]; the type
    // code comes back the same way at R[3].
    const std::string Name = {(char)T[14], (char)T[13], (char)T[12], (char)T[11]};
    auto Found = M.SmcKeys.find(Name);
    Say("NO!");
    if (Found != M.SmcKeys.end() && Is("smckeyinfo!")) {
      const FakeMachine::SmcKey &Key = Found->second;
      Say("OK!");
      for (int At = 0; At < 4; At++) R[3 + At] = (uint8_t)Key.Type[3 - At];
      R[7] = (uint8_t)Key.Data.size();
      R[8] = Key.Attributes;
    } else if (Found != M.SmcKeys.end() && Found->second.Data.size() <= 86) {
      Say("OK!");
      R[3] = (uint8_t)Found->second.Data.size();
      std::memcpy(R + 4, Found->second.Data.data(), Found->second.Data.size());
    }
  } else if (Is("cpuid!")) {
    const uint32_t Leaf = BytesGet32(T + 6);
    Say("OK!");
    BytesPut32(R + 3, Leaf == 0 ? 0xD : 0x000806F8);
    BytesPut32(R + 7, Leaf == 0 ? 0x756E6547 : 0x00000800);
    BytesPut32(R + 11, Leaf == 0 ? 0x6C65746E : 0xFEFA3203);
    BytesPut32(R + 15, Leaf == 0 ? 0x49656E69 : 0x178BFBFF);
  } else if (Is("stubinfo!")) {
    if (std::memcmp(T + 9, "IA3", 3) == 0) {
      Say("OK!");
      BytesPut32(R + 3, M.Registers[7] - 0x288);
      BytesPut32(R + 7, M.Cr0);
      BytesPut32(R + 11, 0);
      BytesPut32(R + 15, M.Cr3);
      BytesPut32(R + 19, M.Cr4);
      BytesPut32(R + 23, M.IdtBase);
      BytesPut16(R + 27, M.IdtLimit);
      BytesPut32(R + 29, M.GdtBase);
      BytesPut16(R + 33, M.GdtLimit);
    } else if (std::memcmp(T + 9, "X64", 3) == 0) {
      Say("OK!");
    } else {
      Say("NO!");
    }
  } else if (Is("watchpoint!")) {
    Say("NO!");
    const uint8_t C = T[11];
    const uint32_t A = BytesGet32(T + 12), Type = (C >> 4) & 7, Length = C & 0x0F;
    for (int N = 0; Allowed() && N < 4; N++) {
      FakeSlot &S = M.Slots[N];
      if (!(C & 0x80) && !S.Valid) {
        S = {A, true, true, Type, Length};
        M.Dr[N] = A;
        M.Dr7 = (M.Dr7 & ~(0xFu << (16 + 4 * N))) | (((Length << 2) | Type) << (16 + 4 * N)) |
                (3u << (2 * N));
        Say("OK!");
        break;
      }
      if ((C & 0x80) && S.Valid && S.Enabled && S.Address == A && S.Type == Type &&
          S.Length == Length) {
        S = {0, false, false, 4, Length};
        M.Dr7 &= ~(3u << (2 * N));
        Say("OK!");
        break;
      }
    }
  } else if (Is("rominfo!")) {
    Say("OK!");
    BytesPut32(R + 3, M.Banner);
    BytesPut32(R + 7, (uint32_t)M.BannerText.size());
    R[11] = 0;
  } else if (Is("reset!")) {
    Say("NO!");
    if (Allowed() && std::strchr("dopr", T[6]) && T[6]) {
      M.CmosAc = T[6];
      Say("OK!");
      ResetValue = 6;
    } else if (Allowed() && T[6] == 'h') {
      Say("OK!");
      ResetValue = 14;
    }
  }
  if (!ReadEnd() || Drop_ > 0) {
    if (Drop_ > 0) Drop_--;
    return;
  }
  Reply(Bytes(R, R + 90));
  if (ResetValue) {
    M.ResetValues.insert(M.ResetValues.end(), {2, ResetValue});
    Hang();
  }
}

// Up to three attempts, each waiting for the host's acknowledgement; in process
// the wait goes on in what the host writes next.
void FakeAgent::Notify() {
  if (InProcess_) {
    SendNotification(0);
    AckAttempts_ = 1;
    return;
  }
  for (int Attempt = 0; Attempt < 3; Attempt++) {
    SendNotification(Attempt);
    if (WaitAck()) return;
  }
}

void FakeAgent::AwaitAck() {
  while (AckAttempts_ > 0 && !Pending_.empty()) {
    if (WaitAck() || AckAttempts_ == 3) {
      AckAttempts_ = 0;
      return;
    }
    SendNotification(AckAttempts_++);
  }
}

void FakeAgent::SendNotification(int Attempt) {
  FakeMachine &M = Machine_;
  uint32_t Reason[3] = {1, 0, 0};
  bool Advance = false;
  if (M.Vector == 6) Reason[0] = 2;
  if (M.Vector == 3) Reason[0] = 6, Reason[1] = 2;
  if (M.Vector == 1) {
    Reason[0] = 6;
    Reason[1] = (M.Dr6 & 0x4000) ? 1 : 2;
    Advance = !(M.Dr6 & 0x4000);
  }
  REMOTE_PACKET_HEADER &H = *reinterpret_cast<REMOTE_PACKET_HEADER *>(State_);
  H.HeaderExtra = 0;
  H.CommandCode = REMOTE_NOTIFY_EXCEPTION;
  H.SequenceNumber = NotifySequence_;
  SendHeader(20, true);
  for (uint32_t Word : {1u, 0u, Reason[0], Reason[1], Reason[2]}) Put32(Word);
  if (Advance && Attempt == 0) M.Registers[10] += 1;
  End();
  Notifications_++;
}

bool FakeAgent::WaitAck() {
  uint8_t Byte = 0;
  do {
    if (!ReadByte(Byte)) return false;
  } while (Byte != FRAME_START);
  for (uint8_t &Field : State_)
    if (!ReadByte(Field)) return false;
  REMOTE_PACKET_HEADER &H = *reinterpret_cast<REMOTE_PACKET_HEADER *>(State_);
  if (H.CommandCode != (REMOTE_NOTIFY_EXCEPTION | REMOTE_REPLY_BIT)) return false;
  const bool Ignore = IgnoreAcks_ > 0;
  if (Ignore) IgnoreAcks_--;
  if (!Ignore && H.SequenceNumber == NotifySequence_) NotifySequence_++;
  do {
    if (!ReadByte(Byte)) return false;
  } while (Byte != FRAME_END);
  if (!Ignore) Acknowledged_++;
  return !Ignore;
}

}  // namespace peihost
