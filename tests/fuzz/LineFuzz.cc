// The host side of the serial line: what arrives goes through the demultiplexer,
// the identify filter and the boot-log decoder, as the terminal and the log
// reader run them. The first input byte picks how the rest is split into reads,
// the frame limit and when the clock jumps. Checked: every received byte is in
// exactly one piece, in order; a frame piece is exactly a start byte, the body
// stuffed, an end byte; the identify filter drops the queries and nothing else;
// the decoder's events do not depend on how the text was split; an address read
// back from a text line is written in that line where the console writes it.
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "tools/bootlog/BootLog.h"
#include "tools/line/LineDemux.h"
#include "tools/line/TerminalIdentify.h"
#include "tools/symbols/ConsoleAddress.h"

namespace {

using Clock = peihost::LineDemux::Clock;

void Check(bool Holds) {
  if (!Holds) std::abort();
}

// The frame's wire bytes, from its start byte to its end byte, decoded again.
void CheckFrame(const std::string &Wire, const peihost::LinePiece &Piece, size_t MaxFrame) {
  Check(Wire.size() >= 2 && (uint8_t)Wire.front() == 0xFA && (uint8_t)Wire.back() == 0xFB);
  peihost::Bytes Body;
  bool Escaped = false;
  for (size_t At = 1; At + 1 < Wire.size(); At++) {
    const uint8_t Value = (uint8_t)Wire[At];
    Check(Value != 0xFA && Value != 0xFB && Value != 0x0A);
    if (Escaped) {
      Body.push_back((uint8_t)~Value);
      Escaped = false;
    } else if (Value == 0xFE) {
      Escaped = true;
    } else {
      Body.push_back(Value);
    }
  }
  Check(Body == Piece.Frame && Body.size() <= MaxFrame);
}

std::string Events(const std::vector<peihost::BootLogEvent> &List) {
  std::string Out;
  for (const peihost::BootLogEvent &Event : List)
    Out += std::to_string(Event.Type) + ":" + std::to_string(Event.Value) + ":" +
           std::to_string(Event.Second) + ":" + Event.Text + "\n";
  return Out;
}

// A frame line holds its address as the second number; imageat's answer starts
// with the module the address is said to lie in; the register dump names EIP.
void CheckAddress(const std::string &Line) {
  std::optional<peihost::ConsoleAddress> Shown = peihost::ConsoleAddressParse(Line);
  if (!Shown) return;
  char Address[16];
  std::snprintf(Address, sizeof Address, "0x%08x", Shown->Address);
  if (Shown->Frame)
    Check(Line.compare(12, 10, Address) == 0);
  else if (Shown->Module.empty())
    Check(Line.find(std::string(" EIP = ") + Address) != std::string::npos);
  else
    Check(Line.rfind(Shown->Module + " 0x", 0) == 0);
  Check(Shown->Module.find(' ') == std::string::npos);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *Data, size_t Size) {
  if (Size == 0) return 0;
  const uint8_t Seed = Data[0];
  const std::string Input(reinterpret_cast<const char *>(Data + 1), Size - 1);
  const size_t MaxFrame = (Seed & 0x80) ? 16 : peihost::LineDemux::DEFAULT_MAX_FRAME;

  // Reads of 1 to 8 bytes; after some of them the clock jumps past the idle limit.
  peihost::LineDemux Demux(MaxFrame);
  std::vector<peihost::LinePiece> Pieces;
  Clock::time_point Now{};
  uint32_t Random = Seed | 0x100;
  for (size_t At = 0; At < Input.size();) {
    Random = Random * 1103515245u + 12345u;
    const size_t Length = std::min<size_t>(1 + (Random >> 16) % 8, Input.size() - At);
    Demux.Feed(std::string_view(Input).substr(At, Length), Now, Pieces);
    At += Length;
    if ((Seed & 0x40) && (Random >> 28) == 0) {
      Now += peihost::LineDemux::DEFAULT_IDLE;
      Demux.Tick(Now, Pieces);
    }
  }
  Demux.Finish(Pieces);
  Check(!Demux.FrameOpen());

  size_t At = 0;
  std::string Text;
  for (const peihost::LinePiece &Piece : Pieces) {
    Check(At + Piece.WireSize <= Input.size());
    const std::string Wire = Input.substr(At, Piece.WireSize);
    if (Piece.Type == peihost::LinePiece::TEXT) {
      Check(Wire == Piece.Text && !Wire.empty());
      Text += Piece.Text;
    } else {
      CheckFrame(Wire, Piece, MaxFrame);
    }
    At += Piece.WireSize;
  }
  Check(At == Input.size());

  // The queries taken out and put back give the text again; split reads change nothing.
  std::string Filtered, Whole;
  std::vector<size_t> Queries, WholeQueries;
  peihost::IdentifyFilter ByteWise, AtOnce;
  const Clock::time_point Start{};
  for (char Byte : Text) {
    peihost::IdentifyFilter::Result Got = ByteWise.Filter(std::string_view(&Byte, 1), Start);
    for (size_t Query : Got.Queries) Queries.push_back(Filtered.size() + Query);
    Filtered += Got.Text;
  }
  Filtered += ByteWise.Finish().Text;
  peihost::IdentifyFilter::Result Got = AtOnce.Filter(Text, Start);
  Whole = Got.Text + AtOnce.Finish().Text;
  Check(Filtered == Whole && Queries == Got.Queries);
  std::string Rebuilt = Filtered;
  for (size_t Index = Queries.size(); Index-- > 0;)
    Rebuilt.insert(Queries[Index], peihost::IDENTIFY_QUERY);
  Check(Rebuilt == Text);

  // The boot-log events are the same whether the text came at once or byte by byte.
  const peihost::WallClock::time_point When{};
  peihost::BootLogDecoder Once, Bytes;
  std::vector<peihost::BootLogEvent> OnceEvents, ByteEvents;
  Once.Feed(Filtered, When, OnceEvents);
  Once.Finish(When, OnceEvents);
  for (char Byte : Filtered) Bytes.Feed(std::string_view(&Byte, 1), When, ByteEvents);
  Bytes.Finish(When, ByteEvents);
  Check(Events(OnceEvents) == Events(ByteEvents));
  for (const peihost::BootLogEvent &Event : OnceEvents) {
    Check(Event.Text.size() <= peihost::BootLogDecoder::MAX_LINE);
    peihost::BootLogEventJson(Event, When);
    if (Event.Type == peihost::BootLogEvent::TEXT) CheckAddress(Event.Text);
  }
  return 0;
}
