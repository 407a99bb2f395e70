// A boot-log JSON line read back into its event.
#include <ctime>

#include "tools/base/Json.h"
#include "tools/base/ToolError.h"
#include "tools/bootlog/BootLog.h"

namespace peihost {

namespace {

// Turns one line of the boot log's JSON form back into an event, or throws a ToolError that says
// what is missing or out of range. BootLogEventFromJson parses the line, reads the time, finds the
// kind by its name through this table, and then takes the members that belong to that kind. Field
// checks that a member is there with the right JSON type, and Number and TextBytes build on it, so
// a value is checked before it reaches the event. A kind left out of this table cannot be read
// back, even with a case in the switch.
constexpr BootLogEvent::Kind KINDS[] = {
    BootLogEvent::TEXT,     BootLogEvent::EXCEPTION,     BootLogEvent::PROMPT,
    BootLogEvent::IO_VALUE, BootLogEvent::IO_VALUE_TEXT, BootLogEvent::SERIAL_NUMBER,
    BootLogEvent::STATE,    BootLogEvent::TIME_STAMP,    BootLogEvent::PERF_RECORD,
    BootLogEvent::TSC_RATE, BootLogEvent::IDENTIFY,      BootLogEvent::FRAME,
    BootLogEvent::END};

// An absent member and one of the wrong type end in the same error, so callers use the result
// without a test of their own.
const JsonValue &Field(const JsonValue &Line, const std::string &Name, JsonValue::Kind Type) {
  const JsonValue *Found = Line.Find(Name);
  if (!Found || !Found->Is(Type)) throw ToolError("the event has no " + Name);
  return *Found;
}

// The default limit is what makes the callers' casts to uint32_t lossless. Only the perf record's
// start and end pass UINT64_MAX, because they are stored at full width.
uint64_t Number(const JsonValue &Line, const std::string &Name, uint64_t Limit = UINT32_MAX) {
  std::optional<uint64_t> Value = Field(Line, Name, JsonValue::NUMBER).Unsigned();
  if (!Value || *Value > Limit) throw ToolError("the event's " + Name + " is out of range");
  return *Value;
}

// The writer keeps text byte for byte, each byte outside printable ASCII as \u00XX,
// which the reader gives as a character of U+0000..U+00FF: back to that byte.
std::string TextBytes(const JsonValue &Line, const std::string &Name) {
  const std::string &Utf8 = Field(Line, Name, JsonValue::STRING).Text;
  std::string Bytes;
  for (size_t At = 0; At < Utf8.size(); At++) {
    const uint8_t Lead = (uint8_t)Utf8[At];
    // In UTF-8 the lead bytes C2 and C3 cover exactly U+0080 to U+00FF. U+00E9 arrives as C3 A9:
    // the lead gives 3 << 6 = C0, the second byte gives 29, and together they are the byte E9.
    if ((Lead == 0xC2 || Lead == 0xC3) && At + 1 < Utf8.size()) {
      Bytes.push_back((char)((Lead & 0x03) << 6 | ((uint8_t)Utf8[++At] & 0x3F)));
    } else {
      Bytes.push_back((char)Lead);
    }
  }
  return Bytes;
}

// "2027-01-01T17:23:55.850505Z", as the writer gives it.
WallClock::time_point UtcTimeParse(const std::string &Text) {
  std::tm Parts{};
  long Micro = 0;
  char Zone = 0;
  int Used = 0;
  // %n does not count towards the result, so 8 stands for the seven numbers and the zone
  // character. Used then shows whether anything follows the zone.
  if (std::sscanf(Text.c_str(), "%4d-%2d-%2dT%2d:%2d:%2d.%6ld%c%n", &Parts.tm_year, &Parts.tm_mon,
                  &Parts.tm_mday, &Parts.tm_hour, &Parts.tm_min, &Parts.tm_sec, &Micro, &Zone,
                  &Used) != 8 ||
      Zone != 'Z' || (size_t)Used != Text.size())
    throw ToolError("the event's time '" + Text + "' is not a UTC time");
  // A tm counts years from 1900 and months from 0, so 2027-01 becomes 127 and 0.
  Parts.tm_year -= 1900;
  Parts.tm_mon -= 1;
  // timegm takes the parts as UTC; mktime would shift them by the local time zone.
  const std::time_t Seconds = timegm(&Parts);
  return WallClock::time_point(std::chrono::seconds(Seconds) + std::chrono::microseconds(Micro));
}

// A text line's "symbol": the address, module and offset always, the rest where
// the writer knew them.
SymbolPlace SymbolRead(const JsonValue &Symbol) {
  SymbolPlace Place;
  Place.Address = (uint32_t)Number(Symbol, "address");
  Place.Module = TextBytes(Symbol, "module");
  Place.Offset = (uint32_t)Number(Symbol, "offset");
  if (Symbol.Find("function")) Place.Function = TextBytes(Symbol, "function");
  // File and line go together: a symbol with a file but no line number is an error.
  if (Symbol.Find("file")) {
    Place.File = TextBytes(Symbol, "file");
    Place.Line = (unsigned)Number(Symbol, "line");
  }
  if (Symbol.Find("inlined_in")) Place.InlinedIn = TextBytes(Symbol, "inlined_in");
  return Place;
}

}  // namespace

BootLogEvent BootLogEventFromJson(std::string_view Text) {
  const JsonValue Line = JsonParse(Text);
  if (!Line.Is(JsonValue::OBJECT)) throw ToolError("a boot-log line is a JSON object");
  BootLogEvent Event;
  Event.Time = UtcTimeParse(Field(Line, "time", JsonValue::STRING).Text);
  const std::string &Name = Field(Line, "event", JsonValue::STRING).Text;
  bool Known = false;
  for (BootLogEvent::Kind Kind : KINDS) {
    if (Name != BootLogEventName(Kind)) continue;
    Event.Type = Kind;
    Known = true;
  }
  // Without this test the switch would run on whatever kind a new event starts with.
  if (!Known) throw ToolError("no boot-log event is named '" + Name + "'");
  switch (Event.Type) {
    case BootLogEvent::TEXT:
    case BootLogEvent::IDENTIFY:
    case BootLogEvent::END:
      Event.Text = TextBytes(Line, "text");
      // The symbol is optional, but one that is present must be an object.
      if (Event.Type == BootLogEvent::TEXT && Line.Find("symbol"))
        Event.Symbol = SymbolRead(Field(Line, "symbol", JsonValue::OBJECT));
      break;
    case BootLogEvent::EXCEPTION:
      Event.Value = (uint32_t)Number(Line, "vector", 0xFF);
      break;
    case BootLogEvent::PROMPT:
      break;
    case BootLogEvent::IO_VALUE:
      Event.Value = (uint32_t)Number(Line, "value");
      break;
    case BootLogEvent::IO_VALUE_TEXT:
      Event.Value = (uint32_t)Number(Line, "value");
      Event.Text = TextBytes(Line, "text");
      break;
    case BootLogEvent::SERIAL_NUMBER:
      Event.Text = TextBytes(Line, "serial_number");
      break;
    case BootLogEvent::STATE: {
      const JsonValue &Values = Field(Line, "values", JsonValue::ARRAY);
      // The size is tested first because the indexing after it relies on two items. Each item is
      // one hexadecimal digit, 0 to 15.
      if (Values.Items.size() != 2 || !Values.Items[0].Unsigned() || !Values.Items[1].Unsigned() ||
          *Values.Items[0].Unsigned() > 0xF || *Values.Items[1].Unsigned() > 0xF)
        throw ToolError("the state event's values are not two digits");
      Event.Value = (uint32_t)*Values.Items[0].Unsigned();
      Event.Second = (uint32_t)*Values.Items[1].Unsigned();
      break;
    }
    case BootLogEvent::TIME_STAMP:
      Event.Text = TextBytes(Line, "digits");
      break;
    case BootLogEvent::PERF_RECORD: {
      Event.Value = (uint32_t)Number(Line, "index");
      Event.Text = TextBytes(Line, "token");
      Event.Perf.File = TextBytes(Line, "file");
      Event.Perf.FileName = TextBytes(Line, "file_name");
      Event.Perf.Start = Number(Line, "start", UINT64_MAX);
      Event.Perf.End = Number(Line, "end", UINT64_MAX);
      const JsonValue *Duration = Line.Find("duration_us");
      // A null duration is valid and leaves DurationUs unset by this function, while a missing
      // member is an error.
      if (!Duration || !(Duration->Is(JsonValue::NUL) || Duration->Unsigned()))
        throw ToolError("the perf event's duration_us is neither a count nor null");
      if (!Duration->Is(JsonValue::NUL)) Event.Perf.DurationUs = *Duration->Unsigned();
      break;
    }
    case BootLogEvent::TSC_RATE:
      Event.Value = (uint32_t)Number(Line, "ticks_per_ms");
      break;
    case BootLogEvent::FRAME:
      Event.Value = (uint32_t)Number(Line, "bytes");
      break;
  }
  return Event;
}

}  // namespace peihost
