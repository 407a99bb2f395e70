// The host's readers of what a machine and GDB send: the remote-protocol client
// taking the agent's frames (replies, notifications, garbage) around a request,
// GDB's packet reader, and the flash walk that finds the modules for GDB's
// symbols. The first byte picks the reader and how the rest is split into reads.
// Checked: nothing crashes or reads outside its input; a reply is taken only when
// it matches the request; GDB packets survive encoding and reading in any split,
// and garbage never yields a packet longer than the reader's limit; every module
// found lies inside the volume read.
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "tools/gdb/GdbPacket.h"
#include "tools/image/inspect/FlashModules.h"
#include "tools/remote/RemoteClient.h"

namespace {

void Check(bool Holds) {
  if (!Holds) std::abort();
}

// The machine's side of the line, played from the fuzz input; what the client
// sends is kept.
class InputLine final : public peihost::Transport {
 public:
  InputLine(std::string Input, size_t Chunk) : Input_(std::move(Input)), Chunk_(Chunk) {}
  bool Read(std::string &Into, peihost::Milliseconds) override {
    if (At_ >= Input_.size()) return false;
    Into.append(Input_, At_, Chunk_);
    At_ += Chunk_;
    return true;
  }
  void Write(std::string_view Bytes) override { Sent.append(Bytes); }
  int Descriptor() const override { return -1; }
  const std::string &Name() const override { return Name_; }
  std::string Sent;

 private:
  std::string Input_, Name_ = "fuzz";
  size_t At_ = 0, Chunk_;
};

void Client(const std::string &Input, uint8_t Seed) {
  InputLine Line(Input, 1 + (Seed & 0x3F));
  peihost::RemoteClientSettings Settings;
  Settings.ReplyTimeout = peihost::Milliseconds(1000);  // the input ends first
  Settings.Attempts = 1;
  peihost::RemoteClient Agent(Line, Settings);
  try {
    // The first request's sequence number is 1: a reply in the input may match.
    peihost::RemoteMessage Reply = Agent.Exchange(REMOTE_READ_MEMORY_EX, {});
    Check(Reply.IsReply() && Reply.Command() == REMOTE_READ_MEMORY_EX && Reply.Sequence() == 1 &&
          Reply.Data.size() + 8 == Reply.Header.PacketLength);
  } catch (const peihost::ToolError &) {
  }
  try {
    while (Agent.WaitStop(peihost::Milliseconds(0))) {
    }
  } catch (const peihost::ToolError &) {
  }
}

void Gdb(const std::string &Input, uint8_t Seed) {
  const size_t Chunk = 1 + (Seed & 0x3F);
  peihost::GdbPacketReader Reader;
  std::vector<peihost::GdbEvent> Events;
  for (size_t At = 0; At < Input.size(); At += Chunk) Reader.Feed(Input.substr(At, Chunk), Events);
  for (const peihost::GdbEvent &Event : Events)
    Check(Event.Payload.size() <= peihost::GdbPacketReader::MAX_PACKET);
  // The input as a payload: encoded, read back in pieces, unescaped.
  const std::string Payload = Input.substr(0, peihost::GdbPacketReader::MAX_PACKET / 2);
  const std::string Wire = peihost::GdbPacketEncode(Payload);
  peihost::GdbPacketReader Again;
  Events.clear();
  for (size_t At = 0; At < Wire.size(); At += Chunk) Again.Feed(Wire.substr(At, Chunk), Events);
  Check(Events.size() == 1 && Events[0].Type == peihost::GdbEvent::PACKET &&
        peihost::GdbBinaryUnescape(Events[0].Payload) == Payload);
  std::vector<uint8_t> Decoded;
  if (peihost::GdbHexDecode(Input, Decoded))
    Check(peihost::GdbHexEncode(Decoded.data(), Decoded.size()).size() == Input.size());
}

void Flash(const std::string &Input, uint8_t Seed) {
  const peihost::Bytes Volume(Input.begin(), Input.end());
  const uint32_t Address = 0xFFFFFFFF - (uint32_t)Volume.size() + 1 - (Seed & 0x38);
  for (const peihost::FlashModule &Module : peihost::FlashModulesInVolume(Volume, Address))
    Check(Module.TeAddress >= Address && Module.TeAddress - Address < Volume.size());
  peihost::FlashRead Read = [&](uint32_t At, uint32_t Count) {
    peihost::Bytes Out;
    for (uint64_t A = At; A < (uint64_t)At + Count; A++)
      Out.push_back(A - 0xFFFF0000u < Volume.size() && A >= 0xFFFF0000u ? Volume[A - 0xFFFF0000u]
                                                                        : 0xFF);
    return Out;
  };
  for (const peihost::FlashVolumeFound &Found : peihost::FlashVolumesFind(Read, 0xFFFF0000))
    Check(Found.Address == 0xFFFF0000u && (uint64_t)Found.Address + Found.Length <= 0x100000000ull);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *Data, size_t Size) {
  if (Size == 0) return 0;
  const uint8_t Seed = Data[0];
  const std::string Input(reinterpret_cast<const char *>(Data + 1), Size - 1);
  switch (Seed >> 6) {
    case 0:
    case 1:
      Client(Input, Seed);
      break;
    case 2:
      Gdb(Input, Seed);
      break;
    default:
      Flash(Input, Seed);
      break;
  }
  return 0;
}
