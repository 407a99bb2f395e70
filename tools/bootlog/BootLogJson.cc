// One JSON line per boot-log event.
#include <cinttypes>
#include <cstdio>
#include <ctime>

#include "tools/base/Json.h"
#include "tools/bootlog/BootLog.h"

namespace peihost {

const char *BootLogEventName(BootLogEvent::Kind Kind) {
  switch (Kind) {
    case BootLogEvent::TEXT:
      return "text";
    case BootLogEvent::EXCEPTION:
      return "exception";
    case BootLogEvent::PROMPT:
      return "prompt";
    case BootLogEvent::IO_VALUE:
      return "io_value";
    case BootLogEvent::IO_VALUE_TEXT:
      return "io_value_text";
    case BootLogEvent::SERIAL_NUMBER:
      return "serial_number";
    case BootLogEvent::STATE:
      return "state";
    case BootLogEvent::TIME_STAMP:
      return "time_stamp";
    case BootLogEvent::PERF_RECORD:
      return "perf";
    case BootLogEvent::TSC_RATE:
      return "tsc_rate";
    case BootLogEvent::IDENTIFY:
      return "identify";
    case BootLogEvent::FRAME:
      return "frame";
    case BootLogEvent::END:
      return "end";
  }
  return "unknown";
}

namespace {

void JsonString(std::string &To, std::string_view Text) { To += JsonQuote(Text); }

void JsonField(std::string &To, const char *Name) {
  To += ",\"";
  To += Name;
  To += "\":";
}

std::string UtcTime(WallClock::time_point Time) {
  const auto Micro =
      std::chrono::duration_cast<std::chrono::microseconds>(Time.time_since_epoch()).count();
  std::time_t Seconds = (std::time_t)(Micro / 1000000);
  long Fraction = (long)(Micro % 1000000);
  if (Fraction < 0) {
    Fraction += 1000000;
    Seconds--;
  }
  std::tm Parts;
  gmtime_r(&Seconds, &Parts);
  char Text[80];
  std::snprintf(Text, sizeof Text, "%04d-%02d-%02dT%02d:%02d:%02d.%06ldZ", Parts.tm_year + 1900,
                Parts.tm_mon + 1, Parts.tm_mday, Parts.tm_hour, Parts.tm_min, Parts.tm_sec,
                Fraction);
  return Text;
}

}  // namespace

std::string BootLogRtcText(const std::string &Digits) {
  if (Digits.size() != 14) return Digits;
  return Digits.substr(0, 4) + "-" + Digits.substr(4, 2) + "-" + Digits.substr(6, 2) + " " +
         Digits.substr(8, 2) + ":" + Digits.substr(10, 2) + ":" + Digits.substr(12, 2);
}

std::string BootLogEventJson(const BootLogEvent &Event, WallClock::time_point Start) {
  std::string Line = "{\"time\":\"" + UtcTime(Event.Time) + "\"";
  char Elapsed[32];
  const auto Micro =
      std::chrono::duration_cast<std::chrono::microseconds>(Event.Time - Start).count();
  std::snprintf(Elapsed, sizeof Elapsed, "%.6f", (double)Micro / 1e6);
  JsonField(Line, "elapsed");
  Line += Elapsed;
  JsonField(Line, "event");
  JsonString(Line, BootLogEventName(Event.Type));
  switch (Event.Type) {
    case BootLogEvent::TEXT:
    case BootLogEvent::IDENTIFY:
    case BootLogEvent::END:
      JsonField(Line, "text");
      JsonString(Line, Event.Text);
      if (Event.Symbol) {
        JsonField(Line, "symbol");
        Line += SymbolPlaceJson(*Event.Symbol);
      }
      break;
    case BootLogEvent::EXCEPTION:
      JsonField(Line, "vector");
      Line += std::to_string(Event.Value);
      break;
    case BootLogEvent::PROMPT:
      break;
    case BootLogEvent::IO_VALUE:
    case BootLogEvent::IO_VALUE_TEXT:
      JsonField(Line, "value");
      Line += std::to_string(Event.Value);
      if (Event.Type == BootLogEvent::IO_VALUE_TEXT) {
        JsonField(Line, "text");
        JsonString(Line, Event.Text);
      }
      break;
    case BootLogEvent::SERIAL_NUMBER:
      JsonField(Line, "serial_number");
      JsonString(Line, Event.Text);
      break;
    case BootLogEvent::STATE:
      JsonField(Line, "values");
      Line += "[" + std::to_string(Event.Value) + "," + std::to_string(Event.Second) + "]";
      JsonField(Line, "waking");
      Line += Event.Value == 3 ? "true" : "false";
      break;
    case BootLogEvent::TIME_STAMP:
      JsonField(Line, "digits");
      JsonString(Line, Event.Text);
      JsonField(Line, "rtc");
      JsonString(Line, BootLogRtcText(Event.Text));
      break;
    case BootLogEvent::FRAME:
      JsonField(Line, "bytes");
      Line += std::to_string(Event.Value);
      break;
    case BootLogEvent::PERF_RECORD:
      // Decimal throughout, as every number of the log: the report's hexadecimal
      // time stamps are converted.
      JsonField(Line, "index");
      Line += std::to_string(Event.Value);
      JsonField(Line, "token");
      JsonString(Line, Event.Text);
      JsonField(Line, "file");
      JsonString(Line, Event.Perf.File);
      JsonField(Line, "file_name");
      JsonString(Line, Event.Perf.FileName);
      JsonField(Line, "start");
      Line += std::to_string(Event.Perf.Start);
      JsonField(Line, "end");
      Line += std::to_string(Event.Perf.End);
      JsonField(Line, "duration_us");
      Line += Event.Perf.DurationUs ? std::to_string(*Event.Perf.DurationUs) : "null";
      break;
    case BootLogEvent::TSC_RATE:
      JsonField(Line, "ticks_per_ms");
      Line += std::to_string(Event.Value);
      break;
  }
  Line += "}";
  return Line;
}

}  // namespace peihost
