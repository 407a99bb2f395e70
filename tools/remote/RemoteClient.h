// The host's client of the agent's remote debug protocol, on the firmware's serial
// line. It sends a request, waits for the reply that carries the request's command
// and sequence number, and sends the request again (with a new sequence number) when
// none comes in time; a stale reply to an earlier attempt is recognised and
// dropped. The agent answers only while it holds the machine in its console.
//
// The line is shared with the console: text outside frames goes to the ConsoleText
// callback, so a person can watch the console while a tool drives the protocol;
// the agent's identify query is answered as a terminal would (the console waits
// for a terminal before it reads any packet). Exception notifications (command 13)
// are acknowledged at once and queued for WaitStop.
//
//   RemoteClient Agent(Line, {});
//   Agent.Connect();
//   Bytes Code = Agent.ReadMemory(0xFFFFFFF0, 16);
//   Agent.Continue();
//   RemoteStop Stop = Agent.WaitStop(std::chrono::seconds(30));
#pragma once

#include <array>
#include <chrono>
#include <cstring>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "RemoteTextKeywords.h"
#include "tools/base/ToolError.h"
#include "tools/line/LineDemux.h"
#include "tools/line/TerminalIdentify.h"
#include "tools/line/Transport.h"
#include "tools/remote/RemoteMessage.h"

namespace peihost {

// A request the agent answered with a status other than done, or with "NO!".
struct RemoteRefused : ToolError {
  RemoteRefused(const std::string &What, uint32_t Status) : ToolError(What), Status(Status) {}
  uint32_t Status;  // the status word; REMOTE_TEXT_REFUSED for a "NO!"
};
constexpr uint32_t REMOTE_TEXT_REFUSED = 0xFFFFFFFF;

// No reply after every attempt, or the line closed.
struct RemoteNoReply : ToolError {
  using ToolError::ToolError;
};

// The words that explain the tools' --reply-timeout, which sets ReplyTimeout.
extern const char REMOTE_REPLY_TIMEOUT_HELP[];

struct RemoteClientSettings {
  RemoteAddressing Addressing;
  // How long one attempt waits for its reply. The agent gives up on a request
  // after about a second without a byte, so a retry after this never lands in the
  // middle of the request before it.
  Milliseconds ReplyTimeout{2000};
  int Attempts = 3;
  // Console text as it arrives, identify queries taken out.
  std::function<void(std::string_view)> ConsoleText;
};

// The agent's notification of an exception: its sequence number and its three
// reason words (6,2,0 breakpoint, 6,1,0 single step, 2,0,0 invalid opcode,
// 1,0,0 any other exception).
struct RemoteStop {
  uint8_t Sequence = 0;
  std::array<uint32_t, 3> Reason{};
  bool IsBreakpoint() const { return Reason[0] == 6 && Reason[1] == 2; }
  bool IsSingleStep() const { return Reason[0] == 6 && Reason[1] == 1; }
};

// Register group 1, in the agent's order.
constexpr size_t REMOTE_IA32_REGISTER_COUNT = 16;
extern const char *const REMOTE_IA32_REGISTER_NAMES[REMOTE_IA32_REGISTER_COUNT];
enum RemoteIa32Register : size_t {
  REMOTE_EAX,
  REMOTE_EBX,
  REMOTE_ECX,
  REMOTE_EDX,
  REMOTE_EDI,
  REMOTE_ESI,
  REMOTE_EBP,
  REMOTE_ESP,
  REMOTE_SS,
  REMOTE_EFLAGS,
  REMOTE_EIP,
  REMOTE_CS,
  REMOTE_DS,
  REMOTE_ES,
  REMOTE_FS,
  REMOTE_GS,
};
using RemoteIa32Registers = std::array<uint32_t, REMOTE_IA32_REGISTER_COUNT>;

// Register group 10: DR0..DR3, two zero words, DR6, DR7.
struct RemoteDebugRegisters {
  std::array<uint32_t, 4> Address{};
  uint32_t Dr6 = 0, Dr7 = 0;
};

// Register group 3.
struct RemoteExceptionInfo {
  uint32_t Vector = 0, ExceptionData = 0, Cr2 = 0;
};

struct RemoteTargetInfo {
  uint32_t Words[3] = {};  // 1; 7 (IA32 context) or 0x01000007 (X64); 3
  bool X64() const { return Words[1] == 0x01000007; }
};

// A text request's 90-byte reply block.
struct RemoteTextReply {
  std::array<uint8_t, REMOTE_TEXT_REQUEST_BYTES> Block{};
  bool Ok() const {
    return std::memcmp(Block.data(), REMOTE_TEXT_OK, REMOTE_TEXT_ANSWER_LENGTH) == 0;
  }
  bool No() const {
    return std::memcmp(Block.data(), REMOTE_TEXT_NO, REMOTE_TEXT_ANSWER_LENGTH) == 0;
  }
  uint32_t U32(size_t At) const { return BytesGet32(Block.data() + At); }
  uint16_t U16(size_t At) const { return BytesGet16(Block.data() + At); }
};

class RemoteClient {
 public:
  using Clock = std::chrono::steady_clock;

  RemoteClient(Transport &Line, RemoteClientSettings Settings);

  // ---- the exchange -----------------------------------------------------------
  // Sends the request and returns the matching reply. Attempts of 1 sends once,
  // for requests that must not be repeated (continue, reset).
  RemoteMessage Exchange(uint8_t Command, const Bytes &Data, int Attempts = 0);
  // Reads the line for up to Timeout, handling what arrives; false once it closed.
  bool Pump(Milliseconds Timeout);
  // Waits for the agent's next exception notification (already acknowledged).
  // Nullopt when none came within Timeout; RemoteNoReply when the line closed.
  std::optional<RemoteStop> WaitStop(Milliseconds Timeout);
  bool LineClosed() const { return Closed_; }
  // Waits until the console shows its prompt (the agent reads packets only there,
  // and bytes sent while the start-up handshake listens could be taken for a host
  // command), or until the line has been quiet for Quiet, or Limit passed. True
  // when a prompt came since the last call.
  bool WaitPrompt(Milliseconds Limit, Milliseconds Quiet);
  // Types Line at the console's prompt as a person would (the console reads lines
  // and packets alike there), for what only a console command does, and waits for
  // the prompt after it. The console's answer, without the echo of the line and the
  // prompt, is returned instead of going to ConsoleText; RemoteNoReply when no
  // prompt came within Limit.
  std::string TypeLine(const std::string &Line, Milliseconds Limit = std::chrono::seconds(5));
  // While the machine runs with this host attached: asks the agent to stop it at
  // the next POST-code write its port-80 watch traps (the agent reads nothing from
  // the line before that). The stop is announced as any other.
  void AskStop();

  // ---- requests (RemoteRequests.cc) -------------------------------------------
  void Connect(const std::string &Text = "peihost");
  void Detach();
  RemoteTargetInfo GetTargetInfo();
  std::array<uint32_t, 4> GetVersion();
  std::string GetName();
  RemoteIa32Registers ReadRegisters();
  void WriteRegisters(const RemoteIa32Registers &Registers);
  RemoteDebugRegisters ReadDebugRegisters();
  RemoteExceptionInfo ReadExceptionInfo();
  // Any length: split into requests of at most 1024 bytes.
  Bytes ReadMemory(uint32_t Address, uint32_t Count);
  void WriteMemory(uint32_t Address, const Bytes &Data);
  uint32_t ReadPort(uint16_t Port, uint16_t Size);
  void WritePort(uint16_t Port, uint16_t Size, uint32_t Value);
  uint64_t ReadMsr(uint32_t Index);
  void WriteMsr(uint32_t Index, uint64_t Value);
  // An execute breakpoint in a free slot. A request asked again after a late reply
  // was served each time: the slots the earlier attempts took are freed again.
  void SetBreakpoint(uint32_t Address);
  void RemoveBreakpoint(uint32_t Address);
  // A data watchpoint through "watchpoint!": Type and LengthCode are the DR7 R/W and
  // LEN codes (RemoteLengthCode). Asked again, it takes one slot as above.
  void SetWatchpoint(uint32_t Address, uint32_t Type, uint32_t LengthCode);
  void RemoveWatchpoint(uint32_t Address, uint32_t Type, uint32_t LengthCode);
  // The machine runs on once the reply is in.
  void Continue();
  void Reset();
  // One instruction on; the machine runs once it returns, and WaitStop gives the
  // stop. The trap flag goes into the saved EFLAGS through a register write, then
  // the machine continues: some 290 bytes on the line, 180 of them to the agent,
  // which reads a request's bytes more slowly than it sends. With typed steps the
  // console's istep is typed at its prompt instead, 6 bytes, and its echo read
  // back: a RemoteNoReply when the console does not echo it. A locked agent's
  // console refuses istep without a word, so typed steps are for an agent known to
  // let a host change the machine.
  void Step();
  void SetTypedSteps(bool On) { TypedSteps_ = On; }

  // ---- text requests (RemoteText.cc) -------------------------------------------
  // Keyword (with its '!') then Arguments from the keyword's end; the rest zero.
  RemoteTextReply TextRequest(const std::string &Keyword, const Bytes &Arguments = {},
                              int Attempts = 0);
  // The same, with a RemoteRefused for a reply that is not "OK!".
  RemoteTextReply TextRequestOk(const std::string &Keyword, const Bytes &Arguments = {},
                                int Attempts = 0);

  // ---- counters, for tests and benchmarks ---------------------------------------
  size_t WireBytesReceived() const { return WireReceived_; }
  size_t WireBytesSent() const { return WireSent_; }
  size_t StaleReplies() const { return Stale_; }
  // Line bytes the replies to one command took, start and end bytes and stuffing
  // included.
  size_t ReplyWireBytes(uint8_t Command) const {
    return Command < REMOTE_COMMAND_COUNT ? ReplyWire_[Command] : 0;
  }
  size_t Retries() const { return Retries_; }
  // The replies to earlier attempts of the last exchange that came after it had
  // asked again: each is a request the agent served once more.
  const std::vector<RemoteMessage> &LateReplies() const { return Late_; }

 private:
  void Handle(const std::vector<LinePiece> &Pieces);
  void Text(const IdentifyFilter::Result &Filtered);
  void Frame(const Bytes &Body, size_t WireSize);
  void Acknowledge(const RemoteMessage &Notification);
  std::optional<RemoteMessage> TakeReply(uint8_t Command, uint8_t Sequence);
  void Send(const std::string &Wire);
  RemoteMessage ExpectStatus(uint8_t Command, const Bytes &Data, const std::string &What,
                             int Attempts = 0);

  Transport &Line_;
  RemoteClientSettings Settings_;
  // The registers of this stop as read or written, until the machine may change them.
  std::optional<RemoteIa32Registers> Registers_;
  bool TypedSteps_ = false;
  std::string Echo_;  // what is left of the console's echo of a line the client typed
  LineDemux Demux_;
  IdentifyFilter Identify_;
  std::deque<RemoteMessage> Replies_;
  std::vector<uint8_t> Attempted_;  // the sequence numbers of the exchange under way
  std::vector<RemoteMessage> Late_;
  std::deque<RemoteStop> Stops_;
  std::optional<uint8_t> LastStopSequence_;  // acknowledged, and no resume since
  uint8_t NextSequence_ = 1;
  bool Closed_ = false;
  bool PromptSeen_ = false;
  std::string TextTail_;  // the last bytes of console text, for a prompt split between reads
  std::optional<std::string> Typed_;  // the console's answer to a typed line, while it comes
  Clock::time_point LastByte_ = Clock::now();
  size_t WireReceived_ = 0, WireSent_ = 0, Stale_ = 0, Retries_ = 0;
  std::array<size_t, REMOTE_COMMAND_COUNT> ReplyWire_{};
};

}  // namespace peihost
