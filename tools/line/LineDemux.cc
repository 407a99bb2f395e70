/*
 * Splits a byte stream into text and frames with a small state machine that persists between Feed
 * calls, so a frame may arrive in pieces. While Open_ is set, Raw_ collects the bytes as received
 * and Body_ the unstuffed ones; a completed frame hands over Body_, and GiveUp replays Raw_ as
 * text.
 */
#include "tools/line/LineDemux.h"

#include "RemotePacket.h"

namespace peihost {

namespace {

constexpr char LINE_FEED = '\n';

}  // namespace

// Joins onto a text piece at the end of Out, so replayed bytes and the text around them form one
// piece.
void LineDemux::AppendText(std::string_view Text, std::vector<LinePiece> &Out) {
  if (Text.empty()) return;
  if (Out.empty() || Out.back().Type != LinePiece::TEXT) Out.emplace_back();
  Out.back().Text.append(Text);
  Out.back().WireSize += Text.size();
}

void LineDemux::GiveUp(std::vector<LinePiece> &Out) {
  AppendText(Raw_, Out);
  Open_ = false;
  Escaped_ = false;
  Raw_.clear();
  Body_.clear();
  GivenUp_++;
}

void LineDemux::Feed(std::string_view Received, Clock::time_point Now,
                     std::vector<LinePiece> &Out) {
  if (Received.empty()) return;
  LastByte_ = Now;
  size_t TextFrom = 0;  // start of the run of text bytes not yet appended
  for (size_t At = 0; At < Received.size(); At++) {
    const char Byte = Received[At];
    const uint8_t Value = (uint8_t)Byte;
    if (!Open_) {
      if (Value != FRAME_START) continue;
      AppendText(Received.substr(TextFrom, At - TextFrom), Out);
      Open_ = true;
      Raw_.assign(1, Byte);
      continue;
    }
    if (Value == FRAME_START) {
      GiveUp(Out);
      Open_ = true;
      Raw_.assign(1, Byte);
      continue;
    }
    // Stored before the byte is judged, so a line feed is replayed too and the end byte counts in
    // WireSize: FA 01 FE 05 FB gives body 01 FA and WireSize 5.
    Raw_.push_back(Byte);
    if (Byte == LINE_FEED) {
      GiveUp(Out);
    } else if (Value == FRAME_END) {
      LinePiece Frame;
      Frame.Type = LinePiece::FRAME;
      Frame.Frame = std::move(Body_);
      Frame.WireSize = Raw_.size();
      Out.push_back(std::move(Frame));
      Open_ = false;
      Escaped_ = false;
      Raw_.clear();
      Body_.clear();
    } else if (Escaped_) {
      Body_.push_back((uint8_t)~Value);
      Escaped_ = false;
    } else if (Value == FRAME_ESCAPE) {
      Escaped_ = true;
    } else {
      Body_.push_back(Value);
    }
    if (Open_ && Body_.size() > MaxFrame_) GiveUp(Out);
    // Bytes handled while a frame was open are already in Raw_ or passed on, so the next run of
    // text starts after them; otherwise they would go out twice.
    TextFrom = At + 1;
  }
  if (!Open_) AppendText(Received.substr(TextFrom), Out);
}

void LineDemux::Tick(Clock::time_point Now, std::vector<LinePiece> &Out) {
  if (Open_ && Now - LastByte_ >= Idle_) GiveUp(Out);
}

void LineDemux::Finish(std::vector<LinePiece> &Out) {
  if (Open_) GiveUp(Out);
}

}  // namespace peihost
