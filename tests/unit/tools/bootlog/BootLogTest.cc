// Boot-log markers decoded from the console text, the hand-off report's lines that
// are events too, their JSON lines and what reads them back, and the summary a
// person reads at the end.
#include <gtest/gtest.h>

#include <cstdio>

#include "tools/base/ToolError.h"
#include "tools/bootlog/BootLog.h"

namespace peihost {
namespace {

// Flattens decoded events into one short string, so that a decoder test can compare a whole
// sequence, its order included, in a single check. The tests push console text through
// BootLogDecoder, where Feed appends finished events to the caller's vector and Finish lets out
// what was still held. Others take hand-made events to their JSON line and back, or add them up in
// a BootLogSummary. Event times do not show in the flattened form, and a kind without a case of
// its own shows as "?", so checks on either need the JSON or summary tests.
std::string Render(const std::vector<BootLogEvent> &Events) {
  std::string Out;
  // The longest text written here is a state with two ten-digit numbers,
  // "st:4294967295,4294967295", 24 characters and the terminator, so 64 bytes leave room.
  char Value[64];
  for (const BootLogEvent &Event : Events) {
    if (!Out.empty()) Out += " ";
    switch (Event.Type) {
      case BootLogEvent::TEXT:
        Out += "text:\"" + Event.Text + "\"";
        break;
      case BootLogEvent::EXCEPTION:
        std::snprintf(Value, sizeof Value, "ex:%02x", Event.Value);
        Out += Value;
        break;
      case BootLogEvent::PROMPT:
        Out += "prompt";
        break;
      case BootLogEvent::IO_VALUE:
        std::snprintf(Value, sizeof Value, "io:%08x", Event.Value);
        Out += Value;
        break;
      case BootLogEvent::IO_VALUE_TEXT:
        std::snprintf(Value, sizeof Value, "iot:%08x", Event.Value);
        Out += Value + std::string(" \"") + Event.Text + "\"";
        break;
      case BootLogEvent::SERIAL_NUMBER:
        Out += "sn:" + Event.Text;
        break;
      case BootLogEvent::STATE:
        std::snprintf(Value, sizeof Value, "st:%u,%u", Event.Value, Event.Second);
        Out += Value;
        break;
      case BootLogEvent::TIME_STAMP:
        Out += "ts:" + Event.Text;
        break;
      case BootLogEvent::TSC_RATE:
        Out += "rate:" + std::to_string(Event.Value);
        break;
      case BootLogEvent::PERF_RECORD:
        Out += "perf:" + std::to_string(Event.Value) + "," + Event.Text + "," + Event.Perf.File +
               "," + Event.Perf.FileName + "," + std::to_string(Event.Perf.Start) + "," +
               std::to_string(Event.Perf.End) + "," +
               (Event.Perf.DurationUs ? std::to_string(*Event.Perf.DurationUs) : "none");
        break;
      default:
        Out += "?";
        break;
    }
  }
  return Out;
}

TEST(HostBootLog, DecodesEveryMarkerAndKeepsTheTextBetween) {
  // A marker takes the line feed before it along: "\n!ex0e\n" gives the exception alone, while the
  // near miss "\n!ex0E\n" gives an empty text line and then the line itself. Hex digits are lower
  // case and fixed in number, so "!0x1a" fails where "!0x0000001a" passes. In "|0x00000001 a|b|"
  // only the last bar closes the marker, so the text is "a|b". The bell byte is a prompt wherever
  // it stands and cuts the text around it in two.
  const std::pair<std::string, std::string> Cases[] = {
      {"\n!st00\n", "st:0,0"},
      {"\n!st30\n", "st:3,0"},
      {"\n!ex0e\n", "ex:0e"},
      {"\n!0x0000001a\n", "io:0000001a"},
      {"\n|0x0000101b dword(1000)|\n", "iot:0000101b \"dword(1000)\""},
      {"\n|0x00000001 a|b|\n", "iot:00000001 \"a|b\""},
      {"\n|0x00000001 |\n", "iot:00000001 \"\""},
      {"\n!snXXXXXXXXXXXXXXXXX\n", "sn:XXXXXXXXXXXXXXXXX"},
      {"\n!ts20150921080503\n", "ts:20150921080503"},
      {"\x07", "prompt"},
      // The text's own line feed and the marker's leading one make an empty line
      // that belongs to the marker; without the text's, the marker ends the line.
      {"PEI core\n\n!ex0e\n", "text:\"PEI core\" ex:0e"},
      {"PEI core\n!ex0e\nnext\n", "text:\"PEI core\" ex:0e text:\"next\""},
      {"\n!ex03\n\x07go\n\n!ex01\n\x07", "ex:03 prompt text:\"go\" ex:01 prompt"},
      {"\n!0x00000001\n\n!0x00000002\n", "io:00000001 io:00000002"},
      {"Status\r\n", "text:\"Status\""},
      {"a\n\nb\n", "text:\"a\" text:\"\" text:\"b\""},
      {"typed\x07more\n", "text:\"typed\" prompt text:\"more\""},
      // Lines that only look like markers are text (and so is the empty line before).
      {"\n!ex0E\n", "text:\"\" text:\"!ex0E\""},
      {"\n!ex0\n", "text:\"\" text:\"!ex0\""},
      {"\n!ex0e1\n", "text:\"\" text:\"!ex0e1\""},
      {"\n!0x1a\n", "text:\"\" text:\"!0x1a\""},
      {"\n|0x0000001a|\n", "text:\"\" text:\"|0x0000001a|\""},
      {"\n|0x0000001a cmd\n", "text:\"\" text:\"|0x0000001a cmd\""},
      {"\n!snXXXX\n", "text:\"\" text:\"!snXXXX\""},
      {"\n!snXXXXXXXXXXXXXXXXY\n", "text:\"\" text:\"!snXXXXXXXXXXXXXXXXY\""},
      {"\n!st000\n", "text:\"\" text:\"!st000\""},
      {"\n!ts2015092108050\n", "text:\"\" text:\"!ts2015092108050\""},
      {"\n!ts2015092108050x\n", "text:\"\" text:\"!ts2015092108050x\""},
      {"say !ex03\n", "text:\"say !ex03\""},
      // A marker is a whole line: after a prompt on the same line it is text.
      {"\x07!ex03\n", "prompt text:\"!ex03\""},
  };
  for (const auto &[Input, Expected] : Cases) {
    SCOPED_TRACE(Input);
    const WallClock::time_point Now = WallClock::now();
    // The first pass hands over the input whole, the second one byte per call. Both must give the
    // same events, so the decoder has to carry a half-read line, a pending empty line and its
    // place in the line from one Feed to the next.
    for (int ByteByByte = 0; ByteByByte < 2; ByteByByte++) {
      // A new decoder and vector for each pass, or state and events of the first would run into
      // the second.
      BootLogDecoder Decoder;
      std::vector<BootLogEvent> Events;
      if (ByteByByte) {
        // The view points at the loop's own copy of the byte and is good for this call only, so
        // the decoder must copy whatever it holds back.
        for (char Byte : Input) Decoder.Feed(std::string_view(&Byte, 1), Now, Events);
      } else {
        Decoder.Feed(Input, Now, Events);
      }
      Decoder.Finish(Now, Events);
      EXPECT_EQ(Render(Events), Expected);
    }
  }
}

// Shows the three states a line can be in when Feed returns: "done" is complete and comes out at
// once, the empty line is held because it may belong to a marker, and "half" has no line feed yet.
// Finish must release the last two in the order they were read.
TEST(HostBootLog, TheEndOfTheTextEndsItsLastLine) {
  const WallClock::time_point Now = WallClock::now();
  BootLogDecoder Decoder;
  std::vector<BootLogEvent> Events;
  Decoder.Feed("done\n\nhalf", Now, Events);
  EXPECT_EQ(Render(Events), "text:\"done\"") << "the empty line waits: a marker may follow";
  Decoder.Finish(Now, Events);
  // Feed and Finish append and the vector is not cleared in between, so "done" is still in front.
  EXPECT_EQ(Render(Events), "text:\"done\" text:\"\" text:\"half\"");
}

// A line longer than MAX_LINE is cut so that the held text stays bounded. The decoder has to
// remember that the next bytes continue a line: here the rest reads "!ex03", which at the start of
// a line would be exception 3.
TEST(HostBootLog, AnEndlessLineComesOutInPiecesThatAreNeverMarkers) {
  const WallClock::time_point Now = WallClock::now();
  BootLogDecoder Decoder;
  std::vector<BootLogEvent> Events;
  Decoder.Feed(std::string(BootLogDecoder::MAX_LINE, 'a') + "!ex03\n", Now, Events);
  // Finish is not called, so both pieces must already come out of Feed. The assert stops the test
  // before the indexing below could go past the end.
  ASSERT_EQ(Events.size(), 2u);
  EXPECT_EQ(Events[0].Text, std::string(BootLogDecoder::MAX_LINE, 'a'));
  EXPECT_EQ(Events[1].Type, BootLogEvent::TEXT);
  EXPECT_EQ(Events[1].Text, "!ex03");
}

// The report's lines as DxeIpl/PerfReport prints them; anything else stays text.
TEST(HostBootLog, TheHandOffReportsRecordsAndRateAreEventsOfTheirOwn) {
  const std::string Peim = "E3DAA617-FF11-4BE6-B926-B7B4E8324A46";
  const std::string None = "00000000-0000-0000-0000-000000000000";
  // The duration is taken from the line and not worked out, since no rate line precedes it in the
  // same decoder. The numbers do agree: 1687723145 - 1687491547 = 231598 ticks, at 2460951 per ms,
  // is 94 us. The words open, invalid and unknown all become an empty duration. An empty token is
  // accepted, but lower-case hex, a start of fewer than 16 digits or anything after the duration
  // turns the whole line back into text. So does a rate of 99999999999, which does not fit 32
  // bits.
  const std::pair<std::string, std::string> Cases[] = {
      {"tsc ticks-per-ms=2460951", "rate:2460951"},
      {"tsc ticks-per-ms=0", "rate:0"},
      {"perf 2 token=PEIM file=" + Peim +
           "(FindFv) start=0x00000000649513DB end=0x0000000064989C89 duration-us=94",
       "perf:2,PEIM," + Peim + ",FindFv,1687491547,1687723145,94"},
      {"perf 0 token=PreMem file=" + None +
           " start=0x00000000008142FB end=0x0000000065662402 duration-us=687832",
       "perf:0,PreMem," + None + ",,8471291,1701192706,687832"},
      {"perf 9 token=PostMem file=" + None +
           " start=0xFFFFFFFFFFFFFFFF end=0x0000000000000000 duration-us=open",
       "perf:9,PostMem," + None + ",,18446744073709551615,0,none"},
      {"perf 3 token=PEIM file=" + Peim +
           " start=0x0000000000000002 end=0x0000000000000001 duration-us=invalid",
       "perf:3,PEIM," + Peim + ",,2,1,none"},
      {"perf 4 token= file=" + None +
           " start=0x0000000000000001 end=0x0000000000000002 duration-us=unknown",
       "perf:4,," + None + ",,1,2,none"},
      // Not the report's form: kept as text.
      {"tsc ticks-per-ms=", "text:\"tsc ticks-per-ms=\""},
      {"tsc ticks-per-ms=99999999999", "text:\"tsc ticks-per-ms=99999999999\""},
      {"perf 2 token=PEIM file=" + Peim +
           " start=0x00000000649513db end=0x0000000064989C89 duration-us=94",
       "text:\"perf 2 token=PEIM file=" + Peim +
           " start=0x00000000649513db end=0x0000000064989C89 duration-us=94\""},
      {"perf 2 token=PEIM file=" + Peim + " start=0x649513DB end=0x0000000064989C89 duration-us=94",
       "text:\"perf 2 token=PEIM file=" + Peim +
           " start=0x649513DB end=0x0000000064989C89 duration-us=94\""},
      {"perf 2 token=TOOLONGTOK file=" + None +
           " start=0x0000000000000001 end=0x0000000000000002 duration-us=1",
       "text:\"perf 2 token=TOOLONGTOK file=" + None +
           " start=0x0000000000000001 end=0x0000000000000002 duration-us=1\""},
      {"perf 2 token=PEIM file=" + Peim +
           " start=0x0000000000000001 end=0x0000000000000002 duration-us=1 more",
       "text:\"perf 2 token=PEIM file=" + Peim +
           " start=0x0000000000000001 end=0x0000000000000002 duration-us=1 more\""},
      {"perf 2 token=PEIM file=" + Peim + "(FindFv start=0x0000000000000001",
       "text:\"perf 2 token=PEIM file=" + Peim + "(FindFv start=0x0000000000000001\""},
  };
  for (const auto &[Line, Expected] : Cases) {
    SCOPED_TRACE(Line);
    BootLogDecoder Decoder;
    std::vector<BootLogEvent> Events;
    // As the report ends its lines (CR LF), after an empty line that stays text.
    Decoder.Feed("\n\n" + Line + "\r\n", WallClock::now(), Events);
    // The two leading line feeds give two empty text events, which are not swallowed as they would
    // be before a marker, so the line under test is the third. Its carriage return must be gone
    // before the fields are matched, or "duration-us=94\r" would not be a number.
    ASSERT_EQ(Events.size(), 3u) << Render(Events);
    EXPECT_EQ(Render({Events[2]}), Expected);
  }
}

TEST(HostBootLog, JsonLinesCarryTheHostTimeAndTheFields) {
  // 2015-09-21 08:05:03.123456 UTC, 1.5 s after the reader started.
  const WallClock::time_point Time =
      WallClock::time_point(std::chrono::microseconds(1442822703123456LL));
  // The elapsed field is the event's time less this start, 1.5 s, written with six decimals as
  // 1.500000.
  const WallClock::time_point Start = Time - std::chrono::milliseconds(1500);
  // Builds an event from the plain fields only; Symbol and Perf keep their defaults, so lines made
  // through it must carry no symbol member.
  auto Json = [&](BootLogEvent::Kind Kind, uint32_t Value, uint32_t Second, std::string Text) {
    BootLogEvent Event;
    Event.Type = Kind;
    Event.Time = Time;
    Event.Value = Value;
    Event.Second = Second;
    Event.Text = std::move(Text);
    return BootLogEventJson(Event, Start);
  };
  // The common beginning of the lines, up to the event name. Member order is part of what is
  // compared, so a new field put in front of "event" changes these expectations.
  const std::string Head =
      "{\"time\":\"2015-09-21T08:05:03.123456Z\",\"elapsed\":1.500000,\"event\":";
  EXPECT_EQ(Json(BootLogEvent::EXCEPTION, 14, 0, ""), Head + "\"exception\",\"vector\":14}");
  EXPECT_EQ(Json(BootLogEvent::PROMPT, 0, 0, ""), Head + "\"prompt\"}");
  EXPECT_EQ(Json(BootLogEvent::IO_VALUE, 0x1a, 0, ""), Head + "\"io_value\",\"value\":26}");
  EXPECT_EQ(Json(BootLogEvent::IO_VALUE_TEXT, 0x101b, 0, "dword(1000)"),
            Head + "\"io_value_text\",\"value\":4123,\"text\":\"dword(1000)\"}");
  EXPECT_EQ(Json(BootLogEvent::SERIAL_NUMBER, 0, 0, "XXXXXXXXXXXXXXXXX"),
            Head + "\"serial_number\",\"serial_number\":\"XXXXXXXXXXXXXXXXX\"}");
  // The first state digit, 3, is what sets "waking" here; both digits are written as well, so a
  // reader need not rely on that flag.
  EXPECT_EQ(Json(BootLogEvent::STATE, 3, 0, ""),
            Head + "\"state\",\"values\":[3,0],\"waking\":true}");
  // The digits are kept as they came, and the rtc member is cut from them by position: 4 for the
  // year, then 2 each for month, day, hour, minute and second. It is independent of the host time
  // in "time".
  EXPECT_EQ(Json(BootLogEvent::TIME_STAMP, 0, 0, "20150921080503"),
            Head + "\"time_stamp\",\"digits\":\"20150921080503\",\"rtc\":\"2015-09-21 08:05:03\"}");
  EXPECT_EQ(Json(BootLogEvent::FRAME, 62, 0, ""), Head + "\"frame\",\"bytes\":62}");
  // Text byte for byte: quotes and backslashes escaped, control and high bytes as \u00XX.
  EXPECT_EQ(Json(BootLogEvent::TEXT, 0, 0, "a\"b\\c\x01\x7f\xe9"),
            Head + "\"text\",\"text\":\"a\\\"b\\\\c\\u0001\\u007f\\u00e9\"}");
  EXPECT_EQ(Json(BootLogEvent::END, 0, 0, "the line closed"),
            Head + "\"end\",\"text\":\"the line closed\"}");

  // A line with a module address: its symbol, with the fields that are known.
  BootLogEvent Frame;
  Frame.Time = Time;
  Frame.Text = "PeiCore 0xfffbfd40+0x417+0x324";
  // The address is the first two numbers of the line added, 0xfffbfd40 + 0x417 = 0xfffc0157, or
  // 4294705495 in decimal, and the offset is 0x417 = 1047. The type is not set on this event, so
  // the "text" in the result also relies on TEXT being the default kind.
  Frame.Symbol = SymbolPlace{"PeiCore", 0xfffc0157, 0x417, "Inner", "a/b.cc", 20, "PeiCoreStart"};
  EXPECT_EQ(BootLogEventJson(Frame, Start),
            Head +
                "\"text\",\"text\":\"PeiCore 0xfffbfd40+0x417+0x324\",\"symbol\":{"
                "\"address\":4294705495,\"module\":\"PeiCore\",\"offset\":1047,"
                "\"function\":\"Inner\",\"file\":\"a/b.cc\",\"line\":20,"
                "\"inlined_in\":\"PeiCoreStart\"}}");
  Frame.Symbol = SymbolPlace{"DxeIpl", 0x10, 0x10, "", "", 0, ""};
  EXPECT_NE(BootLogEventJson(Frame, Start)
                .find(",\"symbol\":{\"address\":16,\"module\":\"DxeIpl\",\"offset\":16}}"),
            std::string::npos)
      << "no symbol in the module";
  EXPECT_EQ(Json(BootLogEvent::TSC_RATE, 2460951, 0, ""),
            Head + "\"tsc_rate\",\"ticks_per_ms\":2460951}");
  BootLogEvent Perf;
  Perf.Type = BootLogEvent::PERF_RECORD;
  Perf.Time = Time;
  Perf.Value = 2;
  Perf.Text = "PEIM";
  Perf.Perf = {"E3DAA617-FF11-4BE6-B926-B7B4E8324A46", "FindFv", 0x649513DB, 0x64989C89, 94};
  // Decimal, as every number of the log.
  EXPECT_EQ(BootLogEventJson(Perf, Start),
            Head +
                "\"perf\",\"index\":2,\"token\":\"PEIM\",\"file\":\"E3DAA617-FF11-4BE6-"
                "B926-B7B4E8324A46\",\"file_name\":\"FindFv\",\"start\":1687491547,\"end\":"
                "1687723145,\"duration_us\":94}");
  // Unlike the unknown symbol fields, a missing duration keeps its member and is written as null.
  // The reader depends on that, since it refuses a perf line without the member.
  Perf.Perf.DurationUs.reset();
  EXPECT_NE(BootLogEventJson(Perf, Start).find(",\"duration_us\":null}"), std::string::npos);
}

// What peihost perf --log reads: every kind of event comes back as it was written,
// to the microsecond, text byte for byte.
TEST(HostBootLog, EveryEventReadsBackFromItsJsonLine) {
  const WallClock::time_point Time =
      WallClock::time_point(std::chrono::microseconds(1442822703123456LL));
  std::vector<BootLogEvent> Events;
  // Appends an event and returns a pointer to it, so that the caller can fill in fields the
  // parameters do not cover. The pointer holds only until the next Add, which may move the
  // vector's elements, so it is used within the same statement.
  auto Add = [&](BootLogEvent::Kind Kind, uint32_t Value, std::string Text) {
    BootLogEvent Event;
    Event.Type = Kind;
    // The vector's size before the push makes each event one microsecond later than the one
    // before, so a time rounded to milliseconds would not compare equal.
    Event.Time = Time + std::chrono::microseconds(Events.size());
    Event.Value = Value;
    Event.Text = std::move(Text);
    Events.push_back(Event);
    return &Events.back();
  };
  Add(BootLogEvent::TEXT, 0, "a\"b\\c\x01\x7f\xe9\xff end");
  Add(BootLogEvent::TEXT, 0, "PeiCore 0xfffbfd40+0x417+0x324")->Symbol =
      SymbolPlace{"PeiCore", 0xfffc0157, 0x417, "Inner", "a/b.cc", 20, "PeiCoreStart"};
  Add(BootLogEvent::TEXT, 0, "DxeIpl 0x00000000+0x10")->Symbol =
      SymbolPlace{"DxeIpl", 0x10, 0x10, "", "", 0, ""};
  Add(BootLogEvent::EXCEPTION, 14, "");
  Add(BootLogEvent::PROMPT, 0, "");
  // All 32 bits set, so a value passed through a signed 32-bit number on the way would show.
  Add(BootLogEvent::IO_VALUE, 0xFFFFFFFF, "");
  Add(BootLogEvent::IO_VALUE_TEXT, 0x101b, "dword(1000)");
  Add(BootLogEvent::SERIAL_NUMBER, 0, "XXXXXXXXXXXXXXXXX");
  Add(BootLogEvent::STATE, 3, "")->Second = 0;
  Add(BootLogEvent::TIME_STAMP, 0, "20150921080503");
  Add(BootLogEvent::TSC_RATE, 2460951, "");
  // The start needs all 64 bits, which a double cannot hold exactly, and the empty duration must
  // come back empty and not as 0.
  Add(BootLogEvent::PERF_RECORD, 9, "PostMem")->Perf = {"00000000-0000-0000-0000-000000000000", "",
                                                        0xFFFFFFFFFFFFFFFFull, 0, std::nullopt};
  Add(BootLogEvent::PERF_RECORD, 2, "PEIM")->Perf = {"E3DAA617-FF11-4BE6-B926-B7B4E8324A46",
                                                     "FindFv", 1687491547, 1687723145, 94};
  Add(BootLogEvent::IDENTIFY, 0, "ESC [ ? 1 ; L c");
  Add(BootLogEvent::FRAME, 62, "");
  Add(BootLogEvent::END, 0, "the line closed");
  for (const BootLogEvent &Event : Events) {
    const std::string Line = BootLogEventJson(Event, Time);
    SCOPED_TRACE(Line);
    // The reader gets the line alone and not the start time, so the event's time has to come from
    // "time"; "elapsed" cannot give it back.
    EXPECT_EQ(BootLogEventFromJson(Line), Event);
  }
}

TEST(HostBootLog, ALineThatIsNoEventIsRefusedWithWhatIsWrong) {
  // This beginning has no "elapsed", so the refusals below must name the field that is wrong and
  // not that absence.
  const std::string Time = "{\"time\":\"2015-09-21T08:05:03.123456Z\",\"event\":";
  // The limits are tried one past the end: 256 for a vector, 4294967296 for the 32-bit rate and
  // 18446744073709551616 for a 64-bit start. A vector given as the string "3" counts as no vector.
  // In the last two cases a missing duration is refused, while null passes and leaves the start as
  // the only fault.
  const std::pair<std::string, std::string> Cases[] = {
      {"not json", "JSON"},
      {"[1,2]", "a JSON object"},
      {"{\"event\":\"prompt\"}", "no time"},
      {"{\"time\":\"2015-09-21 08:05:03\",\"event\":\"prompt\"}", "not a UTC time"},
      {Time + "\"lunch\"}", "no boot-log event is named 'lunch'"},
      {Time + "\"exception\"}", "no vector"},
      {Time + "\"exception\",\"vector\":256}", "out of range"},
      {Time + "\"exception\",\"vector\":-1}", "out of range"},
      {Time + "\"exception\",\"vector\":\"3\"}", "no vector"},
      {Time + "\"state\",\"values\":[0]}", "two digits"},
      {Time + "\"tsc_rate\",\"ticks_per_ms\":4294967296}", "out of range"},
      {Time + "\"perf\",\"index\":0,\"token\":\"PreMem\",\"file\":\"\",\"file_name\":\"\","
              "\"start\":1,\"end\":2}",
       "duration_us"},
      {Time + "\"perf\",\"index\":0,\"token\":\"PreMem\",\"file\":\"\",\"file_name\":\"\","
              "\"start\":18446744073709551616,\"end\":2,\"duration_us\":null}",
       "out of range"},
  };
  for (const auto &[Line, Says] : Cases) {
    SCOPED_TRACE(Line);
    try {
      BootLogEventFromJson(Line);
      // Reached only if nothing was thrown; without it a line wrongly accepted would pass the test
      // unnoticed.
      ADD_FAILURE() << "read as an event";
    } catch (const ToolError &Error) {
      EXPECT_NE(std::string(Error.what()).find(Says), std::string::npos) << Error.what();
    }
  }
}

TEST(HostBootLog, TheSummarySaysWhatTheRunAmountedTo) {
  const WallClock::time_point Start = WallClock::time_point(std::chrono::seconds(1442822703));
  BootLogSummary Summary;
  // Takes the time as milliseconds after Start, so the offsets below can be read straight against
  // the span in the summary.
  auto Add = [&](BootLogEvent::Kind Kind, int Milliseconds, uint32_t Value = 0,
                 std::string Text = "") {
    BootLogEvent Event;
    Event.Type = Kind;
    Event.Time = Start + std::chrono::milliseconds(Milliseconds);
    Event.Value = Value;
    Event.Text = std::move(Text);
    Summary.Add(Event);
  };
  // An identify query together with the state marker that follows is what the summary reports as
  // marker mode on.
  Add(BootLogEvent::IDENTIFY, 0, 0, "ESC [ ? 1 ; L c");
  Add(BootLogEvent::STATE, 1);
  Add(BootLogEvent::TEXT, 2, 0, "PEI core");
  Add(BootLogEvent::IO_VALUE, 3, 0x1000);
  // The vectors come as 3, 14, 3 and must be gathered per vector, giving 3 x2 and 14 x1 and a
  // total of 3.
  Add(BootLogEvent::EXCEPTION, 4, 3);
  Add(BootLogEvent::PROMPT, 5);
  Add(BootLogEvent::EXCEPTION, 6, 14);
  Add(BootLogEvent::EXCEPTION, 7, 3);
  // The last POST value is the latest of both I/O kinds: this 0x103b replaces the plain 0x1000 and
  // brings its text along.
  Add(BootLogEvent::IO_VALUE_TEXT, 8, 0x103b, "state");
  Add(BootLogEvent::TIME_STAMP, 9, 0, "20150921080503");
  Add(BootLogEvent::TSC_RATE, 10, 2460951);
  Add(BootLogEvent::PERF_RECORD, 11, 0, "PreMem");
  Add(BootLogEvent::FRAME, 1234, 62);
  // The end event gives the last line its reason but is neither counted nor timed: 14 events are
  // added and 13 reported, and the span stops at the frame's 1.234 s, not at 2 s.
  Add(BootLogEvent::END, 2000, 0, "the line closed");
  EXPECT_EQ(Summary.Render(),
            "boot log: 13 events, 1.234 s from the first to the last\n"
            "  marker mode:       on (the agent asked, the start marker came)\n"
            "  text lines:        1\n"
            "  prompts:           1\n"
            "  exceptions:        3: vector 3 (0x03) x2, vector 14 (0x0e) x1\n"
            "  I/O values:        1 plain, 1 with text; last POST value 0x0000103b (state)\n"
            "  state:             00, a normal start\n"
            "  time stamps:       1, last 2015-09-21 08:05:03\n"
            "  performance:       1 records, 2460951 time-stamp ticks per ms (peihost perf --log "
            "draws them)\n"
            "  protocol frames:   1 (kept out of the text)\n"
            "  ended:             the line closed\n");

  // With no events there is no first or last time, and the span must still print as 0.000. The
  // basic counts are shown as zeros, while the lines for state, time stamps, performance, frames
  // and the end are left out, as is the last POST value.
  BootLogSummary Quiet;
  EXPECT_EQ(Quiet.Render(),
            "boot log: 0 events, 0.000 s from the first to the last\n"
            "  marker mode:       off (no identify query came)\n"
            "  text lines:        0\n"
            "  prompts:           0\n"
            "  exceptions:        0\n"
            "  I/O values:        0 plain, 0 with text\n");
}

}  // namespace
}  // namespace peihost
