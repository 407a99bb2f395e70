// The firmware's serial line carries two things at once: console text for a
// person, and remote-protocol packets framed by 0xFA ... 0xFB with every special
// byte inside a frame stuffed as 0xFE and its complement. LineDemux splits what
// arrives into text pieces and frame pieces, in the order they came; the terminal
// shows the text, the protocol client takes the frames.
//
// A frame that never ends must not swallow the console: a 0xFA in the console's
// text (a PEIM may print any byte) would otherwise hide everything after it. The
// frame is given up, and every byte received since its 0xFA goes out as text
// exactly as it came, when
//   - a raw line feed arrives inside it: the sender stuffs every 0x0A inside a
//     frame, so an unstuffed one means this was text all along;
//   - another 0xFA arrives: the earlier start was text (or a frame cut off), and a
//     new frame starts here;
//   - its unstuffed body grows past MaxFrame bytes (the largest packet the agent
//     sends, a 1024-byte memory read, is 1078 bytes);
//   - no byte arrives for Idle while it is open (the agent sends a frame without
//     pauses, and gives up on a request itself after about a second of silence);
//   - the line closes (Finish).
// Inside a frame the raw bytes 0xFA, 0xFB and 0x0A always act as above (a stuffed
// pair never has them as its second byte, so a 0xFE just before one is dropped);
// any other byte after 0xFE is taken as its complement, whatever it is, as the
// agent's own reader takes it. A 0xFB outside a frame is text.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "tools/base/Bytes.h"

namespace peihost {

struct LinePiece {
  enum Kind { TEXT, FRAME };
  Kind Type = TEXT;
  std::string Text;  // TEXT: the bytes as received
  Bytes Frame;       // FRAME: the unstuffed body between the start and end bytes
  size_t WireSize =
      0;  // bytes this piece took on the line (a frame's start, end and stuffing included)
};

class LineDemux {
 public:
  using Clock = std::chrono::steady_clock;

  static constexpr size_t DEFAULT_MAX_FRAME = 2048;
  static constexpr std::chrono::milliseconds DEFAULT_IDLE{1000};

  explicit LineDemux(size_t MaxFrame = DEFAULT_MAX_FRAME,
                     std::chrono::milliseconds Idle = DEFAULT_IDLE)
      : MaxFrame_(MaxFrame), Idle_(Idle) {}

  // Takes bytes received at Now and appends the pieces they complete to Out.
  // Text outside a frame comes out at once; adjacent text bytes of one call come
  // out as one piece.
  void Feed(std::string_view Received, Clock::time_point Now, std::vector<LinePiece> &Out);
  // Call when no byte has arrived: gives up a frame idle since before Now - Idle.
  void Tick(Clock::time_point Now, std::vector<LinePiece> &Out);
  // The line has closed: an open frame is given up.
  void Finish(std::vector<LinePiece> &Out);

  bool FrameOpen() const { return Open_; }
  // When Tick should next be called, if a frame is open.
  Clock::time_point IdleDeadline() const { return LastByte_ + Idle_; }
  // Frames given up so far (their bytes went out as text).
  size_t FramesGivenUp() const { return GivenUp_; }

 private:
  void GiveUp(std::vector<LinePiece> &Out);
  void AppendText(std::string_view Text, std::vector<LinePiece> &Out);

  size_t MaxFrame_;
  std::chrono::milliseconds Idle_;
  bool Open_ = false;
  bool Escaped_ = false;
  std::string Raw_;  // the open frame's bytes as received, from its 0xFA on
  Bytes Body_;       // and unstuffed
  Clock::time_point LastByte_{};
  size_t GivenUp_ = 0;
};

}  // namespace peihost
