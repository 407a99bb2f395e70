// The hand-off report's lines that are events of their own: the time-stamp rate
// and the performance records.
#include "tools/bootlog/BootLog.h"

namespace peihost {

namespace {

constexpr std::string_view RATE_HEAD = "tsc ticks-per-ms=";
constexpr std::string_view PERF_HEAD = "perf ";
constexpr size_t GUID_LENGTH = 36;
constexpr size_t TIME_STAMP_DIGITS = 16;
constexpr size_t TOKEN_LIMIT = 8;  // the table's token holds eight characters

// Reads the words of one report line from left to right; every step fails the
// whole line when the text is not what the report prints there.
class LineReader {
 public:
  explicit LineReader(std::string_view Line) : Rest_(Line) {}

  bool Word(std::string_view Expected) {
    if (Rest_.substr(0, Expected.size()) != Expected) return false;
    Rest_.remove_prefix(Expected.size());
    return true;
  }
  // Decimal digits up to the next blank or the end, at most 20 of them.
  bool Decimal(uint64_t &Value) {
    size_t Count = 0;
    Value = 0;
    while (Count < Rest_.size() && Rest_[Count] >= '0' && Rest_[Count] <= '9') {
      const uint64_t Digit = (uint64_t)(Rest_[Count] - '0');
      if (Value > (UINT64_MAX - Digit) / 10) return false;
      Value = Value * 10 + Digit;
      Count++;
    }
    Rest_.remove_prefix(Count);
    return Count != 0;
  }
  // "0x" and exactly Digits upper-case hexadecimal digits.
  bool Hex(size_t Digits, uint64_t &Value) {
    if (!Word("0x") || Rest_.size() < Digits) return false;
    Value = 0;
    for (size_t At = 0; At < Digits; At++) {
      const char C = Rest_[At];
      if (C >= '0' && C <= '9') {
        Value = Value << 4 | (uint64_t)(C - '0');
      } else if (C >= 'A' && C <= 'F') {
        Value = Value << 4 | (uint64_t)(C - 'A' + 10);
      } else {
        return false;
      }
    }
    Rest_.remove_prefix(Digits);
    return true;
  }
  // Characters up to (not including) Stop; false when Stop does not follow.
  bool Until(std::string_view Stop, std::string &Text) {
    const size_t End = Rest_.find(Stop);
    if (End == std::string_view::npos) return false;
    Text.assign(Rest_.substr(0, End));
    Rest_.remove_prefix(End);
    return true;
  }
  std::string_view Rest() const { return Rest_; }

 private:
  std::string_view Rest_;
};

bool GuidShaped(std::string_view Text) {
  if (Text.size() != GUID_LENGTH) return false;
  for (size_t At = 0; At < Text.size(); At++) {
    const char C = Text[At];
    const bool Dash = At == 8 || At == 13 || At == 18 || At == 23;
    if (Dash ? C != '-' : !((C >= '0' && C <= '9') || (C >= 'A' && C <= 'F'))) return false;
  }
  return true;
}

bool RateParse(std::string_view Line, BootLogEvent &Event) {
  LineReader Read(Line);
  uint64_t Rate;
  if (!Read.Word(RATE_HEAD) || !Read.Decimal(Rate) || !Read.Rest().empty() || Rate > UINT32_MAX)
    return false;
  Event.Type = BootLogEvent::TSC_RATE;
  Event.Value = (uint32_t)Rate;
  return true;
}

bool PerfParse(std::string_view Line, BootLogEvent &Event) {
  LineReader Read(Line);
  uint64_t Index;
  std::string Token, File;
  BootLogEvent::PerfFields Perf;
  if (!Read.Word(PERF_HEAD) || !Read.Decimal(Index) || Index > UINT32_MAX ||
      !Read.Word(" token=") || !Read.Until(" file=", Token) || Token.size() > TOKEN_LIMIT ||
      Token.find(' ') != std::string::npos || !Read.Word(" file="))
    return false;
  Perf.File.assign(Read.Rest().substr(0, GUID_LENGTH));
  if (!GuidShaped(Perf.File) || !Read.Word(Perf.File)) return false;
  if (Read.Word("(") && (!Read.Until(") start=", Perf.FileName) || !Read.Word(")"))) return false;
  if (!Read.Word(" start=") || !Read.Hex(TIME_STAMP_DIGITS, Perf.Start) || !Read.Word(" end=") ||
      !Read.Hex(TIME_STAMP_DIGITS, Perf.End) || !Read.Word(" duration-us="))
    return false;
  uint64_t Microseconds;
  if (Read.Decimal(Microseconds)) {
    Perf.DurationUs = Microseconds;
  } else if (!Read.Word("open") && !Read.Word("invalid") && !Read.Word("unknown")) {
    return false;
  }
  if (!Read.Rest().empty()) return false;
  Event.Type = BootLogEvent::PERF_RECORD;
  Event.Value = (uint32_t)Index;
  Event.Text = std::move(Token);
  Event.Perf = std::move(Perf);
  return true;
}

}  // namespace

bool BootLogReportParse(std::string_view Line, BootLogEvent &Event) {
  return RateParse(Line, Event) || PerfParse(Line, Event);
}

}  // namespace peihost
