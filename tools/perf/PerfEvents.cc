#include "tools/perf/PerfEvents.h"

#include "tools/base/GuidText.h"
#include "tools/base/ToolError.h"

namespace peihost {

const char *const PERF_HAND_OFF_LINES[2] = {"dxe-ipl: hand-off", "hand-off report:"};

namespace {

bool StartsWith(const std::string &Text, std::string_view Head) {
  return Text.compare(0, Head.size(), Head) == 0;
}

// Where the last boot's events begin: at the state marker before its report.
size_t LastBootStart(const std::vector<BootLogEvent> &Events) {
  size_t Report = Events.size();
  for (size_t At = 0; At < Events.size(); At++)
    if (Events[At].Type == BootLogEvent::PERF_RECORD && Events[At].Value == 0) Report = At;
  size_t Start = 0;
  for (size_t At = 0; At < Events.size() && At < Report; At++)
    if (Events[At].Type == BootLogEvent::STATE) Start = At;
  return Start;
}

// Events that come from the machine's side of the line, which a resumed machine
// prints: not what the reader itself did.
bool FromMachine(const BootLogEvent &Event) {
  return Event.Type != BootLogEvent::IDENTIFY && Event.Type != BootLogEvent::FRAME &&
         Event.Type != BootLogEvent::END;
}

}  // namespace

PerfEvidence PerfEvidenceFromEvents(const std::vector<BootLogEvent> &Events) {
  PerfEvidence Evidence;
  std::optional<WallClock::time_point> StateAt, HandOffAt;
  PerfStopSeen Held;
  bool Holding = false;
  bool AfterPrompt = false;
  bool ResumeSeen = false;
  auto StopEnds = [&](WallClock::time_point Last) {
    if (!Holding) return;
    if (!ResumeSeen) {
      Held.Resumed = Last;
      Held.StillHeld = true;
    }
    Evidence.Stops.push_back(Held);
    Holding = false;
  };

  for (size_t At = LastBootStart(Events); At < Events.size(); At++) {
    const BootLogEvent &Event = Events[At];
    switch (Event.Type) {
      case BootLogEvent::STATE:
        if (!StateAt) StateAt = Event.Time;
        break;
      case BootLogEvent::EXCEPTION:
        StopEnds(Event.Time);
        Held = PerfStopSeen{};
        Holding = true;
        Held.Began = Event.Time;
        Held.What = "vector " + std::to_string(Event.Value);
        AfterPrompt = ResumeSeen = false;
        continue;
      case BootLogEvent::PROMPT:
        AfterPrompt = true;
        ResumeSeen = false;
        continue;
      case BootLogEvent::PERF_RECORD: {
        if (Event.Value == 0) Evidence.Records.clear();  // a report begins
        PerfRecord Record;
        Record.Index = Event.Value;
        Record.Token = Event.Text;
        GuidParse(Event.Perf.File, &Record.File);
        Record.Name = Event.Perf.FileName;
        Record.Start = Event.Perf.Start;
        Record.End = Event.Perf.End;
        Evidence.Records.push_back(Record);
        break;
      }
      case BootLogEvent::TSC_RATE:
        Evidence.TicksPerMs = Event.Value;
        Evidence.RateSource = "the hand-off report's calibration";
        break;
      case BootLogEvent::TEXT:
        if (!HandOffAt)
          for (const char *Line : PERF_HAND_OFF_LINES)
            if (StartsWith(Event.Text, Line)) HandOffAt = Event.Time;
        break;
      default:
        break;
    }
    if (Holding && AfterPrompt && FromMachine(Event)) {
      // The first line after the prompt: the echo of the command typed there. The
      // stop ends with it unless another prompt follows.
      Held.Resumed = Event.Time;
      AfterPrompt = false;
      ResumeSeen = true;
    }
  }
  StopEnds(Events.empty() ? WallClock::time_point() : Events.back().Time);

  // The agent writes its state marker right after its serial set-up, whose end
  // is Serial's end mark; the hand-off lines come right after PostMem's end.
  for (const PerfRecord &Record : Evidence.Records) {
    if (Record.End == 0 || Record.IsPeim()) continue;
    if (Record.Token == "Serial" && StateAt) Evidence.Anchors.push_back({Record.End, *StateAt});
    if (Record.Token == "PostMem" && HandOffAt)
      Evidence.Anchors.push_back({Record.End, *HandOffAt});
  }
  return Evidence;
}

std::vector<BootLogEvent> PerfLogRead(std::string_view Text) {
  std::vector<BootLogEvent> Events;
  size_t Number = 0;
  while (!Text.empty()) {
    const size_t End = Text.find('\n');
    std::string_view Line = Text.substr(0, End);
    Text.remove_prefix(End == std::string_view::npos ? Text.size() : End + 1);
    Number++;
    if (Line.find_first_not_of(" \t\r") == std::string_view::npos) continue;
    try {
      Events.push_back(BootLogEventFromJson(Line));
    } catch (const ToolError &Error) {
      throw ToolError("line " + std::to_string(Number) + ": " + Error.what());
    }
  }
  return Events;
}

}  // namespace peihost
