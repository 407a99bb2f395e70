// The agent's end of the remote debug protocol, played by a test: a Unix socket
// server, as QEMU's socket chardev is, that answers requests byte for byte as the
// agent does (framing and stuffing, the header it rewrites, each command's minimum
// length, data and status words, the text requests, the refusals of a locked
// machine, the exception notification with three attempts), over a small machine
// of its own: sparse memory, the saved registers, ports, MSRs, four breakpoint
// slots. What the machine does when it is continued is the test's to say.
//
// It starts like the console does at a stop: the identify query, then (once a
// terminal answered) the stop report and the prompt. Keys outside packets are
// echoed as the console's line editor does, and of the console's commands the
// lines go and istep run, and the port-80 watch's p80s, on slot 3 and the watch's
// kinds (Port80Watch), which the agent's block shows with the four slots.
//
// The same agent also runs in the host's own thread, on a line of this process
// (FakeAgentLine::IN_PROCESS): every request is served as soon as the host has
// written it, and a notification's acknowledgement is taken from what the host
// writes next. No thread, socket or wait: fast enough for a fuzzer.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "RemotePacket.h"
#include "tests/helpers/UnixListener.h"
#include "tools/base/Bytes.h"
#include "tools/line/Transport.h"

namespace peihost {

struct FakeSlot {
  uint32_t Address = 0;
  bool Enabled = false, Valid = false;
  uint32_t Type = 0, Length = 0;
};

struct FakeMachine {
  // EAX, EBX, ECX, EDX, EDI, ESI, EBP, ESP, SS, EFLAGS, EIP, CS, DS, ES, FS, GS
  std::array<uint32_t, 16> Registers{};
  uint32_t Dr[4] = {}, Dr6 = 0, Dr7 = 0;
  uint32_t Vector = 3, ExceptionData = 0, Cr2 = 0;
  uint32_t Cr0 = 0x33, Cr3 = 0, Cr4 = 8, IdtBase = 0x0083FD70, GdtBase = 0xFFFFFF00;
  uint16_t IdtLimit = 0x10F, GdtLimit = 0x27;
  std::array<FakeSlot, 4> Slots{};
  uint32_t Port80Watch = 0;  // PORT80_WATCH_* kinds; the watch itself is slot 3 on port 0x80
  // Slot 3 armed as the start-up arms the watch: an I/O breakpoint on port 0x80
  // that shows each value.
  void ArmPort80Watch();
  std::map<uint32_t, uint8_t> Memory;  // bytes written; the rest reads from Backing
  std::function<uint8_t(uint32_t)> Backing = [](uint32_t) { return (uint8_t)0; };
  std::map<uint16_t, uint32_t> Ports;  // what port reads give; unknown ports read all ones
  std::vector<std::pair<uint16_t, uint32_t>> PortWrites;
  std::map<uint32_t, uint64_t> Msrs;
  bool DebugAccessAllowed = true;
  uint32_t FeatureFlags = 0x60;
  uint8_t CmosAc = 0;
  std::vector<uint8_t> ResetValues;  // what went to port 0xCF9, in order
  uint32_t OutputLog = 0x00800015, OutputLogIndex = 0x123;
  uint32_t Banner = 0xFFFFF000;
  std::string BannerText = "Q35 PEI foundation 0.1";
  // SMC keys by name; none by default, as on q35 where nothing answers at the SMC
  // ports.
  struct SmcKey {
    std::string Type;  // four characters
    uint8_t Attributes = 0;
    Bytes Data;
  };
  std::map<std::string, SmcKey> SmcKeys;

  uint8_t Read8(uint32_t Address) const;
  void Write8(uint32_t Address, uint8_t Value) { Memory[Address] = Value; }
};

enum class FakeAgentLine { SOCKET, IN_PROCESS };

class FakeAgent {
 public:
  // What the machine does when continued: change the machine and return the
  // vector it stops with, or nullopt to end the run (the line closes).
  using RunFunction = std::function<std::optional<uint32_t>(FakeMachine &)>;

  explicit FakeAgent(FakeAgentLine Line = FakeAgentLine::SOCKET);
  ~FakeAgent();

  // SOCKET: where to connect.
  const std::string &Path() const { return Path_; }
  // IN_PROCESS: the host's end of the line.
  Transport &Line();
  // Runs F on the machine while no request is being served.
  template <typename F>
  auto With(F &&Function) {
    std::lock_guard<std::mutex> Lock(Mutex_);
    return Function(Machine_);
  }
  void OnContinue(RunFunction Run) {
    std::lock_guard<std::mutex> Lock(Mutex_);
    Run_ = std::move(Run);
  }
  // The next Count requests are read and then ignored (as if their bytes were lost).
  void DropRequests(int Count) { Drop_ = Count; }
  // Acknowledgements of notifications ignored, next Count of them.
  void IgnoreAcks(int Count) { IgnoreAcks_ = Count; }
  // A reply of this request's command but the wrong sequence goes out first.
  void SendStaleReplies(bool On) { Stale_ = On; }

  // Counters and what the agent saw.
  int Requests() const { return Requests_; }
  int Notifications() const { return Notifications_; }
  // Notifications the host acknowledged (and the agent took the acknowledgement).
  int Acknowledged() const { return Acknowledged_; }
  bool HostAttached() const { return Attached_; }
  bool ConsoleExited() const { return ConsoleExit_; }
  std::string ConsoleInput();  // bytes outside packets
  std::string IdentifyAnswer();
  std::vector<uint8_t> Commands();  // command numbers served, in order
  // The memory reads served, in order: address and count.
  std::vector<std::pair<uint32_t, uint32_t>> Reads();
  Bytes LastRequestHeader();

 private:
  class InProcessLine;

  void Serve();
  void Greet();
  void Take(uint8_t Byte);
  void Feed(std::string_view Received);
  void Hang();
  void Resume();
  void Typed(uint8_t Byte);
  bool ReadRaw(uint8_t &Byte, int TimeoutMs);
  bool ReadByte(uint8_t &Byte);  // unstuffing, 1 s per byte
  bool ReadU16(uint16_t &Value);
  bool ReadU32(uint32_t &Value);
  bool ReadU64(uint64_t &Value);
  bool ReadEnd();
  void SendRaw(const std::string &Bytes);
  void SendHeader(uint16_t DataLength, bool Notification);
  void Put(uint8_t Byte);
  void Put32(uint32_t Value);
  void Put64(uint64_t Value);
  void End();
  void Dispatch();
  void Handle(uint8_t Command);
  void Text();
  void Notify();
  void SendNotification(int Attempt);
  void AwaitAck();
  bool WaitAck();
  bool Allowed() const { return Machine_.DebugAccessAllowed; }
  uint8_t ContextRead8(uint32_t Address) const;
  void ContextWrite8(uint32_t Address, uint8_t Value);
  void Reply(const Bytes &Data);
  void StatusReply(uint32_t Status) {
    Bytes Data(4);
    BytesPut32(Data.data(), Status);
    Reply(Data);
  }

  const bool InProcess_;
  std::unique_ptr<InProcessLine> Line_;
  std::string Sent_;       // IN_PROCESS: what the agent sent and the host has not read
  bool Greeting_ = false;  // IN_PROCESS: the identify query waits for its answer
  int AckAttempts_ = 0;    // IN_PROCESS: notifications sent that wait for an acknowledgement
  std::unique_ptr<UnixListener> Listener_;  // SOCKET
  std::string Path_;
  int Client_ = -1;
  std::thread Thread_;
  std::atomic<bool> Stop_{false};
  std::mutex Mutex_;
  FakeMachine Machine_;
  RunFunction Run_;
  std::atomic<int> Drop_{0}, IgnoreAcks_{0}, Requests_{0}, Notifications_{0}, Acknowledged_{0};
  std::atomic<bool> Stale_{false}, Attached_{false}, ConsoleExit_{false}, Gone_{false};
  // The agent's RemoteState: the header as last received, then its own fields.
  uint8_t State_[50] = {};
  uint8_t ReplyPort_[2] = {}, NotifyPort_[2] = {};
  uint32_t HostAddress_ = 0;
  uint8_t NotifySequence_ = 0;
  std::string Out_;  // the frame being sent
  std::string Input_, Answer_;
  std::string Typing_;  // the console's line as typed so far
  std::vector<uint8_t> Commands_;
  std::vector<std::pair<uint32_t, uint32_t>> Reads_;
  std::string Pending_;  // raw bytes read but not taken
};

}  // namespace peihost
