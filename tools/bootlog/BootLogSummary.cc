// The few lines a person reads when the log reader's run ends.
#include <cstdio>

#include "tools/bootlog/BootLog.h"

namespace peihost {

// Gathers figures about a log run event by event and renders them as a short text for a person.
// Add keeps a count per kind, the first and last time, and the latest value of a few kinds; Render
// only reads these, so it can be called at any point. The elapsed time makes sense only when
// events are added in the order they happened. An end event is not counted: just its text is kept,
// as the reason on the last line.
void BootLogSummary::Add(const BootLogEvent &Event) {
  if (Event.Type == BootLogEvent::END) {
    EndReason_ = Event.Text;
    return;
  }
  // The count is tested before it grows, so only the first event sets First_.
  if (Events_++ == 0) First_ = Event.Time;
  Last_ = Event.Time;
  Counts_[Event.Type]++;
  switch (Event.Type) {
    case BootLogEvent::EXCEPTION: {
      // A plain search keeps the vectors in the order they first appeared, which is also the order
      // Render lists them in.
      auto Seen = Exceptions_.begin();
      while (Seen != Exceptions_.end() && Seen->first != Event.Value) ++Seen;
      if (Seen == Exceptions_.end()) {
        Exceptions_.emplace_back(Event.Value, 1);
      } else {
        Seen->second++;
      }
      break;
    }
    case BootLogEvent::IO_VALUE:
    case BootLogEvent::IO_VALUE_TEXT:
      // The whole event is kept, since Render needs its Type to know whether a text belongs to the
      // value.
      LastIoValue_ = Event;
      SawIoValue_ = true;
      break;
    case BootLogEvent::STATE:
      LastState_ = Event;
      SawState_ = true;
      break;
    case BootLogEvent::TIME_STAMP:
      LastTimeStamp_ = Event;
      SawTimeStamp_ = true;
      break;
    case BootLogEvent::TSC_RATE:
      LastTscRate_ = Event.Value;
      break;
    default:
      break;
  }
}

std::string BootLogSummary::Render() const {
  auto Count = [this](BootLogEvent::Kind Kind) {
    // A kind that never came has no entry and counts as 0; operator[] would insert one, which a
    // const method cannot do.
    auto Found = Counts_.find(Kind);
    return Found == Counts_.end() ? (size_t)0 : Found->second;
  };
  char Line[160];
  std::string Text;
  auto Put = [&](const char *Label, const std::string &Value) {
    Text += "  " + std::string(Label) + Value + "\n";
  };

  // Before the first event there are no times to subtract, so an empty log shows 0 seconds.
  const double Seconds =
      Events_
          ? (double)std::chrono::duration_cast<std::chrono::microseconds>(Last_ - First_).count() /
                1e6
          : 0;
  std::snprintf(Line, sizeof Line, "boot log: %zu events, %.3f s from the first to the last\n",
                Events_, Seconds);
  Text += Line;
  const char *Mode = !Count(BootLogEvent::IDENTIFY) ? "off (no identify query came)"
                     : SawState_                    ? "on (the agent asked, the start marker came)"
                                                    : "answered, but no start marker came";
  Put("marker mode:       ", Mode);
  Put("text lines:        ", std::to_string(Count(BootLogEvent::TEXT)));
  Put("prompts:           ", std::to_string(Count(BootLogEvent::PROMPT)));
  std::string Seen = std::to_string(Count(BootLogEvent::EXCEPTION));
  for (size_t At = 0; At < Exceptions_.size(); At++) {
    // Vector 14 twice and then vector 3 once give "3: vector 14 (0x0e) x2, vector 3 (0x03) x1",
    // the leading 3 being the total.
    std::snprintf(Line, sizeof Line, "%s vector %u (0x%02x) x%zu", At ? "," : ":",
                  Exceptions_[At].first, Exceptions_[At].first, Exceptions_[At].second);
    Seen += Line;
  }
  Put("exceptions:        ", Seen);
  std::string Io = std::to_string(Count(BootLogEvent::IO_VALUE)) + " plain, " +
                   std::to_string(Count(BootLogEvent::IO_VALUE_TEXT)) + " with text";
  if (SawIoValue_) {
    std::snprintf(Line, sizeof Line, "; last POST value 0x%08x", LastIoValue_.Value);
    Io += Line;
    if (LastIoValue_.Type == BootLogEvent::IO_VALUE_TEXT) Io += " (" + LastIoValue_.Text + ")";
  }
  Put("I/O values:        ", Io);
  if (SawState_) {
    // The two digits are printed side by side, so 0 and 4 read "04"; the first alone decides the
    // wording.
    std::snprintf(Line, sizeof Line, "%x%x, %s", LastState_.Value, LastState_.Second,
                  LastState_.Value == 3 ? "waking from a sleep state" : "a normal start");
    Put("state:             ", Line);
  }
  if (SawTimeStamp_)
    Put("time stamps:       ", std::to_string(Count(BootLogEvent::TIME_STAMP)) + ", last " +
                                   BootLogRtcText(LastTimeStamp_.Text));
  if (Count(BootLogEvent::SERIAL_NUMBER))
    Put("serial numbers:    ", std::to_string(Count(BootLogEvent::SERIAL_NUMBER)));
  if (Count(BootLogEvent::PERF_RECORD) || Count(BootLogEvent::TSC_RATE)) {
    std::string Perf = std::to_string(Count(BootLogEvent::PERF_RECORD)) + " records";
    if (Count(BootLogEvent::TSC_RATE))
      Perf += ", " + std::to_string(LastTscRate_) + " time-stamp ticks per ms";
    Put("performance:       ", Perf + " (peihost perf --log draws them)");
  }
  if (Count(BootLogEvent::FRAME))
    Put("protocol frames:   ",
        std::to_string(Count(BootLogEvent::FRAME)) + " (kept out of the text)");
  if (!EndReason_.empty()) Put("ended:             ", EndReason_);
  return Text;
}

}  // namespace peihost
