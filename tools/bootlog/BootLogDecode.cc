// Marker lines and the text lines between them.
#include "tools/bootlog/BootLog.h"

namespace peihost {

namespace {

constexpr char PROMPT_BYTE = 0x07;
constexpr size_t SERIAL_NUMBER_DIGITS = 17;
constexpr size_t TIME_STAMP_DIGITS = 14;

// Lower-case hexadecimal, all of Text, at most eight digits.
bool HexValue(std::string_view Text, uint32_t &Value) {
  if (Text.empty() || Text.size() > 8) return false;
  Value = 0;
  for (char Digit : Text) {
    uint32_t Nibble;
    if (Digit >= '0' && Digit <= '9') {
      Nibble = (uint32_t)(Digit - '0');
    } else if (Digit >= 'a' && Digit <= 'f') {
      Nibble = (uint32_t)(Digit - 'a' + 10);
    } else {
      return false;
    }
    Value = Value << 4 | Nibble;
  }
  return true;
}

bool AllOf(std::string_view Text, bool (*Test)(char)) {
  for (char Each : Text)
    if (!Test(Each)) return false;
  return true;
}

}  // namespace

bool BootLogMarkerParse(std::string_view Line, BootLogEvent &Event) {
  if (Line.size() < 3) return false;
  const std::string_view Head = Line.substr(0, 3);
  const std::string_view Rest = Line.substr(3);
  if (Head == "!ex" && Rest.size() == 2 && HexValue(Rest, Event.Value)) {
    Event.Type = BootLogEvent::EXCEPTION;
    return true;
  }
  if (Head == "!0x" && Rest.size() == 8 && HexValue(Rest, Event.Value)) {
    Event.Type = BootLogEvent::IO_VALUE;
    return true;
  }
  if (Head == "|0x" && Rest.size() >= 10 && Rest[8] == ' ' && Rest.back() == '|' &&
      HexValue(Rest.substr(0, 8), Event.Value)) {
    Event.Type = BootLogEvent::IO_VALUE_TEXT;
    Event.Text.assign(Rest.substr(9, Rest.size() - 10));
    return true;
  }
  if (Head == "!sn" && Rest.size() == SERIAL_NUMBER_DIGITS &&
      AllOf(Rest, [](char C) { return C == 'X'; })) {
    Event.Type = BootLogEvent::SERIAL_NUMBER;
    Event.Text.assign(Rest);
    return true;
  }
  if (Head == "!st" && Rest.size() == 2 && HexValue(Rest.substr(0, 1), Event.Value) &&
      HexValue(Rest.substr(1), Event.Second)) {
    Event.Type = BootLogEvent::STATE;
    return true;
  }
  if (Head == "!ts" && Rest.size() == TIME_STAMP_DIGITS &&
      AllOf(Rest, [](char C) { return C >= '0' && C <= '9'; })) {
    Event.Type = BootLogEvent::TIME_STAMP;
    Event.Text.assign(Rest);
    return true;
  }
  return false;
}

void BootLogDecoder::EmitHeldEmptyLine(WallClock::time_point Now, std::vector<BootLogEvent> &Out) {
  if (!HeldEmptyLine_) return;
  HeldEmptyLine_ = false;
  BootLogEvent Empty;
  Empty.Time = Now;
  Out.push_back(Empty);
}

void BootLogDecoder::LineEnded(WallClock::time_point Now, std::vector<BootLogEvent> &Out) {
  std::string_view Line = Line_;
  if (!Line.empty() && Line.back() == '\r') Line.remove_suffix(1);
  BootLogEvent Event;
  Event.Time = Now;
  const bool Whole = !LineContinues_;
  LineContinues_ = false;
  if (Whole && BootLogMarkerParse(Line, Event)) {
    HeldEmptyLine_ = false;  // it was the marker's leading line feed
    Out.push_back(std::move(Event));
  } else if (Whole && BootLogReportParse(Line, Event)) {
    EmitHeldEmptyLine(Now, Out);  // a report line has no line feed before it
    Out.push_back(std::move(Event));
  } else {
    EmitHeldEmptyLine(Now, Out);
    if (Line.empty()) {
      HeldEmptyLine_ = true;
    } else {
      Event.Text.assign(Line);
      Out.push_back(std::move(Event));
    }
  }
  Line_.clear();
}

void BootLogDecoder::Feed(std::string_view Text, WallClock::time_point Now,
                          std::vector<BootLogEvent> &Out) {
  for (char Byte : Text) {
    if (Byte == '\n') {
      LineEnded(Now, Out);
    } else if (Byte == PROMPT_BYTE) {
      // The prompt stands wherever the console is ready, often after a partial line.
      EmitHeldEmptyLine(Now, Out);
      if (!Line_.empty()) {
        BootLogEvent Partial;
        Partial.Time = Now;
        Partial.Text = std::move(Line_);
        Out.push_back(std::move(Partial));
        Line_.clear();
      }
      LineContinues_ = true;
      BootLogEvent Prompt;
      Prompt.Type = BootLogEvent::PROMPT;
      Prompt.Time = Now;
      Out.push_back(Prompt);
    } else {
      if (Line_.size() == MAX_LINE) {
        EmitHeldEmptyLine(Now, Out);
        BootLogEvent Piece;
        Piece.Time = Now;
        Piece.Text = std::move(Line_);
        Out.push_back(std::move(Piece));
        Line_.clear();
        LineContinues_ = true;  // the rest of this line is no marker either
      }
      Line_.push_back(Byte);
    }
  }
}

void BootLogDecoder::Finish(WallClock::time_point Now, std::vector<BootLogEvent> &Out) {
  EmitHeldEmptyLine(Now, Out);
  if (Line_.empty()) return;
  BootLogEvent Last;
  Last.Time = Now;
  Last.Text = std::move(Line_);
  Out.push_back(std::move(Last));
  Line_.clear();
}

}  // namespace peihost
