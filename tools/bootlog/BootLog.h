// The boot log as the agent writes it for a log reader (marker mode): console text
// with short marker lines among it, each written with a line feed before and
// after it, and the prompt as the single byte 0x07:
//   "\n!ex%02x\n"                 exception (vector)
//   0x07                          prompt
//   "\n!0x%08x\n"                 I/O value (the watched port-80 value)
//   "\n|0x%08x %s|\n"             I/O value with the command text run on it
//   "\n!snXXXXXXXXXXXXXXXXX\n"    serial number
//   "\n!st%x%x\n"                 state: 3 when waking from a sleep state, else 0; then 0
//   "\n!ts%02u%02u%02u%02u%02u%02u%02u\n"  time stamp: century, year, month, day, hour, minute,
//   second
// BootLogDecoder turns that text into events: one per marker, one per line of the
// text between them. A marker is a whole line that matches one of the forms
// exactly (hexadecimal in lower case, as the agent prints it); anything else is
// text, so a line that merely starts like a marker is kept as it came.
//
// Two lines of the DXE IPL stand-in's hand-off report are events of their own too,
// again only when the whole line has the form (hexadecimal in upper case, as the
// report prints it):
//   "tsc ticks-per-ms=%u"         the time-stamp counter's rate, measured there
//   "perf %u token=%s file=GUID[(NAME)] start=0x%016X end=0x%016X duration-us=D"
//                                 one performance record; D is decimal, or open,
//                                 invalid or unknown
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tools/symbols/SymbolPlace.h"

namespace peihost {

using WallClock = std::chrono::system_clock;

struct BootLogEvent {
  enum Kind {
    // Decoded from the line.
    TEXT,       // Text: one line, without its line feed or a carriage return before it
    EXCEPTION,  // Value: the vector
    PROMPT,
    IO_VALUE,       // Value
    IO_VALUE_TEXT,  // Value, Text
    SERIAL_NUMBER,  // Text: the seventeen characters after "!sn"
    STATE,          // Value: the first value (3 waking), Second: the second
    TIME_STAMP,     // Text: the fourteen digits
    // Decoded from the hand-off report.
    PERF_RECORD,  // Value: the record's index, Text: its token, Perf: the rest
    TSC_RATE,     // Value: time-stamp ticks per millisecond (0: the counter did not move)
    // What the reader itself did or saw.
    IDENTIFY,  // Text: the answer sent to the identify query
    FRAME,     // Value: the size of a remote-protocol frame's body, kept out of the text
    END,       // Text: why the run ended
  };
  Kind Type = TEXT;
  WallClock::time_point Time;  // when the host had the whole event
  uint32_t Value = 0;
  uint32_t Second = 0;
  std::string Text;
  struct PerfFields {
    std::string File;      // the file's GUID, upper-case 8-4-4-4-12; all zero for a phase
    std::string FileName;  // the report's name for the file, "" when it gave none
    uint64_t Start = 0;    // time-stamp ticks
    uint64_t End = 0;      // 0 while the measurement is open
    std::optional<uint64_t> DurationUs;  // the report's figure; none for open, invalid, unknown

    bool operator==(const PerfFields &Other) const = default;
  } Perf;
  // A text line that shows a module address (a back-trace frame, imageat's
  // answer): where it lies, when the reader knows the module's symbols.
  std::optional<SymbolPlace> Symbol;

  bool operator==(const BootLogEvent &Other) const = default;
};

class BootLogDecoder {
 public:
  // A line longer than this without a line feed comes out in pieces of this size.
  static constexpr size_t MAX_LINE = 4096;

  // Takes console text received at Now and appends the events it completes.
  void Feed(std::string_view Text, WallClock::time_point Now, std::vector<BootLogEvent> &Out);
  // The text has ended: a last line without its line feed is an event too.
  void Finish(WallClock::time_point Now, std::vector<BootLogEvent> &Out);

 private:
  void LineEnded(WallClock::time_point Now, std::vector<BootLogEvent> &Out);
  void EmitHeldEmptyLine(WallClock::time_point Now, std::vector<BootLogEvent> &Out);

  std::string Line_;
  // An empty line is the leading line feed of a marker when a marker follows it,
  // and text otherwise: it waits for the next line to decide.
  bool HeldEmptyLine_ = false;
  // The line so far follows a piece already sent out (a prompt, or MAX_LINE): it
  // did not start after a line feed, so it is text whatever it reads.
  bool LineContinues_ = false;
};

// Decodes one line (without its line feed) as a marker; false when it is text.
bool BootLogMarkerParse(std::string_view Line, BootLogEvent &Event);
// Decodes one line as a hand-off report line of its own (above); false otherwise.
bool BootLogReportParse(std::string_view Line, BootLogEvent &Event);

// One JSON object on one line, without the line feed: the event's host time (UTC,
// ISO 8601 with microseconds), the seconds since Start, the event's name and its
// fields. Text is kept byte for byte: control bytes and bytes from 0x7F up are
// written as \u00XX. A text line's Symbol is a "symbol" object: the address, the
// module, the offset from its image base, and the function, file, line and the
// function it was inlined into where they are known.
std::string BootLogEventJson(const BootLogEvent &Event, WallClock::time_point Start);
// The event's name in those lines: "text", "exception", "perf", ...
const char *BootLogEventName(BootLogEvent::Kind Kind);
// One of those lines read back: the same event, its time to the microsecond. A
// ToolError for a line that is not one (bad JSON, an unknown event, a field missing).
BootLogEvent BootLogEventFromJson(std::string_view Line);
// A time stamp's fourteen digits as the date and time they are: "2015-09-21 08:05:03".
std::string BootLogRtcText(const std::string &Digits);

// What a run of events amounts to, for the person who ran the reader.
class BootLogSummary {
 public:
  void Add(const BootLogEvent &Event);
  std::string Render() const;

 private:
  std::map<BootLogEvent::Kind, size_t> Counts_;
  std::vector<std::pair<uint32_t, size_t>>
      Exceptions_;  // vector, times seen; in order of first sight
  size_t Events_ = 0;
  WallClock::time_point First_, Last_;
  BootLogEvent LastIoValue_, LastState_, LastTimeStamp_;
  bool SawIoValue_ = false, SawState_ = false, SawTimeStamp_ = false;
  uint32_t LastTscRate_ = 0;
  std::string EndReason_;
};

}  // namespace peihost
