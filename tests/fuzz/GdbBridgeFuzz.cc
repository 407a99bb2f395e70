// What GDB sends peihost gdb: packet streams fed to a real GdbBridge whose agent
// is the in-process fake (GdbBridgeBed). Checked on every input:
//   - nothing escapes the bridge, and every byte it sends GDB is an acknowledgement
//     or a whole packet with a right checksum, no longer than the packet size it
//     announces;
//   - each request gets its reply in order (a copy of a request GDB sent again
//     before it acknowledged the reply gets none, a NACK gets nothing, a resume
//     its console text first), and a reply to m carries no more bytes than asked
//     for;
//   - of the agent, the bridge reads at most REMOTE_MEMORY_READ_LIMIT bytes a
//     request, writes only the bytes a request carries, and neither runs past the
//     end of the 32-bit address space;
//   - afterwards a well-formed ? gets a stop reply and g the machine's registers.
// Input: one byte of settings (bit 0 a locked agent, bit 1 the rest is GDB's raw
// bytes, bits 2..4 how the machine stops when continued, bit 5 no flash or modules
// known); otherwise the rest is lines, each a packet's payload to encode, or raw
// bytes when it starts with 0x01.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "FuzzHost.h"
#include "tests/unit/tools/gdb/GdbBridgeBed.h"
#include "tools/gdb/GdbPacket.h"

namespace {

using peihost::GdbEvent;

// The stream's tail: a ? and a g whatever state GDB's bytes left the reader in
// (three starts end a cut-off packet or checksum, an empty packet follows, and an
// acknowledgement, so that the ? is no copy of a request before it).
const std::string CHECK_TAIL = "$$$#00+$?#3f$g#67";

// GDB's i386 order of the agent's registers.
constexpr size_t GDB_ORDER[16] = {0, 2, 3, 1, 7, 6, 5, 4, 10, 9, 11, 8, 12, 13, 14, 15};

struct StopKind {
  uint32_t Vector, Dr6;
};
constexpr StopKind STOPS[8] = {{3, 0}, {1, 0x4000}, {1, 0x1}, {1, 0x2},
                               {6, 0}, {14, 0},     {13, 0},  {1, 0x8}};

bool IsHex(const std::string &Text) {
  return Text.find_first_not_of("0123456789abcdef") == std::string::npos;
}

bool IsConsoleOutput(const std::string &Packet) {
  return Packet.size() > 1 && Packet[0] == 'O' && Packet.size() % 2 == 1 && IsHex(Packet.substr(1));
}

// Pairs GDB's packets with the bridge's replies, up to the request that ended it.
void CheckReplies(const std::string &Stream, const std::vector<std::string> &Replies) {
  peihost::GdbPacketReader Reader;
  std::vector<GdbEvent> Events;
  Reader.Feed(Stream, Events);
  size_t Next = 0;
  const bool Trace = std::getenv("GDB_BRIDGE_FUZZ_TRACE") != nullptr;
  auto Take = [&]() -> const std::string & {
    fuzz::Check(Next < Replies.size(), "a request without its reply");
    const std::string &Reply = Replies[Next++];
    if (Trace) std::fprintf(stderr, "  <- %s\n", Reply.substr(0, 80).c_str());
    return Reply;
  };
  bool NoAck = false, Acknowledged = false;
  std::optional<std::string> Taken;  // the request last answered
  for (const GdbEvent &Event : Events) {
    if (Trace)
      std::fprintf(stderr, "%d %s\n", (int)Event.Type, Event.Payload.substr(0, 80).c_str());
    if (Event.Type == GdbEvent::ACK) Acknowledged = true;
    if (Event.Type != GdbEvent::PACKET) continue;
    const std::string &Request = Event.Payload;
    if (NoAck ? Request == "QStartNoAckMode" : Taken == Request && !Acknowledged) continue;
    Taken = Request;
    Acknowledged = false;
    NoAck = NoAck || Request == "QStartNoAckMode";
    const char Kind = Request.empty() ? 0 : Request[0];
    if (Kind == 'k' || Request.rfind("vKill", 0) == 0 || Kind == 'D') return;
    if (Kind == 'c' || Kind == 's' || Request.rfind("vCont;", 0) == 0)
      while (Next < Replies.size() && IsConsoleOutput(Replies[Next])) Take();
    const std::string &Reply = Take();
    if (Kind == 'm' && IsHex(Reply) && Reply.size() % 2 == 0) {
      const size_t Comma = Request.find(',');
      uint64_t Length = 0;
      fuzz::Check(Comma != std::string::npos &&
                      peihost::GdbHexNumber(std::string_view(Request).substr(Comma + 1), Length) &&
                      Reply.size() / 2 <= Length,
                  "an m reply longer than asked for");
    }
  }
}

void CheckAgentRequests(const peihost::WatchedLine &Line) {
  fuzz::Check(Line.Unparsed == 0, "a request frame that is not whole");
  for (const peihost::RemoteMessage &Request : Line.Requests) {
    const uint8_t Command = Request.Command();
    if (Command != REMOTE_READ_MEMORY && Command != REMOTE_WRITE_MEMORY) continue;
    fuzz::Check(Request.Data.size() >= 12, "a memory request without its address and count");
    const uint64_t Address = peihost::BytesGet64(Request.Data.data());
    const uint32_t Count = peihost::BytesGet32(Request.Data.data() + 8);
    fuzz::Check(Address + Count <= 0x100000000ull, "a memory request past 4 GiB");
    if (Command == REMOTE_READ_MEMORY)
      fuzz::Check(Count <= REMOTE_MEMORY_READ_LIMIT, "a memory read past the agent's limit");
    else
      fuzz::Check(Request.Data.size() == 12 + Count, "a memory write without its bytes");
  }
}

// The last two replies: a stop for ?, and the machine's registers for g.
void CheckSound(peihost::GdbBridgeBed &Bed, const std::vector<std::string> &Replies) {
  fuzz::Check(Replies.size() >= 2, "no replies to the closing ? and g");
  const std::string &Stop = Replies[Replies.size() - 2], &Registers = Replies.back();
  fuzz::Check((Stop[0] == 'S' || Stop[0] == 'T') && Stop.size() >= 3 && IsHex(Stop.substr(1, 2)),
              "the closing ? got no stop reply");
  std::string Expected;
  Bed.Agent.With([&](peihost::FakeMachine &M) {
    for (size_t Number : GDB_ORDER) {
      uint8_t Value[4];
      peihost::BytesPut32(Value, M.Registers[Number]);
      Expected += peihost::GdbHexEncode(Value, 4);
    }
    return 0;
  });
  fuzz::Check(Registers == Expected, "the closing g did not get the machine's registers");
}

std::vector<std::string> RunChecked(peihost::GdbBridgeBed &Bed, const std::string &Stream,
                                    peihost::GdbBridgeRun &Run) {
  Run = Bed.Run(Stream);
  if (Run.Escaped) {
    std::fprintf(stderr, "escaped the bridge: %s\n", Run.Escaped->c_str());
    std::abort();
  }
  std::string Why;
  std::optional<std::vector<std::string>> Replies = peihost::GdbReplies(Run.Sent, &Why);
  fuzz::Check(Replies.has_value(), Why.c_str());
  CheckReplies(Stream, *Replies);
  CheckAgentRequests(Bed.Line);
  return *Replies;
}

std::string Stream(const uint8_t *Data, size_t Size, bool Raw) {
  std::string Input(reinterpret_cast<const char *>(Data), Size);
  if (Raw) return Input;
  std::string Out;
  for (size_t At = 0; At <= Input.size();) {
    size_t End = Input.find('\n', At);
    if (End == std::string::npos) End = Input.size();
    const std::string Line = Input.substr(At, End - At);
    if (!Line.empty() && Line[0] == '\x01')
      Out += Line.substr(1);
    else if (End != Input.size() || !Line.empty())
      Out += peihost::GdbPacketEncode(Line);
    At = End + 1;
  }
  return Out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *Data, size_t Size) {
  if (Size == 0) return 0;
  const uint8_t Settings = Data[0];
  peihost::GdbBridgeBed Bed((Settings & 1) != 0, (Settings & 0x20)
                                                     ? peihost::GdbBridgeSettings{}
                                                     : peihost::GdbBridgeBed::DefaultSettings());
  const StopKind Stop = STOPS[(Settings >> 2) & 7];
  Bed.Agent.OnContinue([Stop](peihost::FakeMachine &M) -> std::optional<uint32_t> {
    M.Registers[10] += 2;
    M.Dr6 = Stop.Dr6;
    return Stop.Vector;
  });

  peihost::GdbBridgeRun Run;
  std::vector<std::string> Replies =
      RunChecked(Bed, Stream(Data + 1, Size - 1, (Settings & 2) != 0) + CHECK_TAIL, Run);
  if (Run.End == peihost::GdbBridgeEnd::ENDING) {
    CheckSound(Bed, Replies);
    return 0;
  }
  if (Run.End == peihost::GdbBridgeEnd::MACHINE_GONE)
    fuzz::Check(!Replies.empty() && (Replies.back()[0] == 'W' || Replies.back()[0] == 'X'),
                "a gone machine not told as such");
  // Killed, the machine has reset and its line has closed. Detached, a new
  // session on the same line is served.
  if (Run.End != peihost::GdbBridgeEnd::DETACHED) return 0;
  Replies = RunChecked(Bed, "$?#3f$g#67", Run);
  CheckSound(Bed, Replies);
  return 0;
}
