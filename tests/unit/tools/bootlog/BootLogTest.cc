// Boot-log markers decoded from the console text, their JSON lines, and the
// summary a person reads at the end.
#include <gtest/gtest.h>

#include <cstdio>

#include "tools/bootlog/BootLog.h"

namespace peihost {
namespace {

std::string Render(const std::vector<BootLogEvent> &Events) {
  std::string Out;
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
      default:
        Out += "?";
        break;
    }
  }
  return Out;
}

TEST(HostBootLog, DecodesEveryMarkerAndKeepsTheTextBetween) {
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
    for (int ByteByByte = 0; ByteByByte < 2; ByteByByte++) {
      BootLogDecoder Decoder;
      std::vector<BootLogEvent> Events;
      if (ByteByByte) {
        for (char Byte : Input) Decoder.Feed(std::string_view(&Byte, 1), Now, Events);
      } else {
        Decoder.Feed(Input, Now, Events);
      }
      Decoder.Finish(Now, Events);
      EXPECT_EQ(Render(Events), Expected);
    }
  }
}

TEST(HostBootLog, TheEndOfTheTextEndsItsLastLine) {
  const WallClock::time_point Now = WallClock::now();
  BootLogDecoder Decoder;
  std::vector<BootLogEvent> Events;
  Decoder.Feed("done\n\nhalf", Now, Events);
  EXPECT_EQ(Render(Events), "text:\"done\"") << "the empty line waits: a marker may follow";
  Decoder.Finish(Now, Events);
  EXPECT_EQ(Render(Events), "text:\"done\" text:\"\" text:\"half\"");
}

TEST(HostBootLog, AnEndlessLineComesOutInPiecesThatAreNeverMarkers) {
  const WallClock::time_point Now = WallClock::now();
  BootLogDecoder Decoder;
  std::vector<BootLogEvent> Events;
  Decoder.Feed(std::string(BootLogDecoder::MAX_LINE, 'a') + "!ex03\n", Now, Events);
  ASSERT_EQ(Events.size(), 2u);
  EXPECT_EQ(Events[0].Text, std::string(BootLogDecoder::MAX_LINE, 'a'));
  EXPECT_EQ(Events[1].Type, BootLogEvent::TEXT);
  EXPECT_EQ(Events[1].Text, "!ex03");
}

TEST(HostBootLog, JsonLinesCarryTheHostTimeAndTheFields) {
  // 2015-09-21 08:05:03.123456 UTC, 1.5 s after the reader started.
  const WallClock::time_point Time =
      WallClock::time_point(std::chrono::microseconds(1442822703123456LL));
  const WallClock::time_point Start = Time - std::chrono::milliseconds(1500);
  auto Json = [&](BootLogEvent::Kind Kind, uint32_t Value, uint32_t Second, std::string Text) {
    BootLogEvent Event;
    Event.Type = Kind;
    Event.Time = Time;
    Event.Value = Value;
    Event.Second = Second;
    Event.Text = std::move(Text);
    return BootLogEventJson(Event, Start);
  };
  const std::string Head =
      "{\"time\":\"2015-09-21T08:05:03.123456Z\",\"elapsed\":1.500000,\"event\":";
  EXPECT_EQ(Json(BootLogEvent::EXCEPTION, 14, 0, ""), Head + "\"exception\",\"vector\":14}");
  EXPECT_EQ(Json(BootLogEvent::PROMPT, 0, 0, ""), Head + "\"prompt\"}");
  EXPECT_EQ(Json(BootLogEvent::IO_VALUE, 0x1a, 0, ""), Head + "\"io_value\",\"value\":26}");
  EXPECT_EQ(Json(BootLogEvent::IO_VALUE_TEXT, 0x101b, 0, "dword(1000)"),
            Head + "\"io_value_text\",\"value\":4123,\"text\":\"dword(1000)\"}");
  EXPECT_EQ(Json(BootLogEvent::SERIAL_NUMBER, 0, 0, "XXXXXXXXXXXXXXXXX"),
            Head + "\"serial_number\",\"serial_number\":\"XXXXXXXXXXXXXXXXX\"}");
  EXPECT_EQ(Json(BootLogEvent::STATE, 3, 0, ""),
            Head + "\"state\",\"values\":[3,0],\"waking\":true}");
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
}

TEST(HostBootLog, TheSummarySaysWhatTheRunAmountedTo) {
  const WallClock::time_point Start = WallClock::time_point(std::chrono::seconds(1442822703));
  BootLogSummary Summary;
  auto Add = [&](BootLogEvent::Kind Kind, int Milliseconds, uint32_t Value = 0,
                 std::string Text = "") {
    BootLogEvent Event;
    Event.Type = Kind;
    Event.Time = Start + std::chrono::milliseconds(Milliseconds);
    Event.Value = Value;
    Event.Text = std::move(Text);
    Summary.Add(Event);
  };
  Add(BootLogEvent::IDENTIFY, 0, 0, "ESC [ ? 1 ; L c");
  Add(BootLogEvent::STATE, 1);
  Add(BootLogEvent::TEXT, 2, 0, "PEI core");
  Add(BootLogEvent::IO_VALUE, 3, 0x1000);
  Add(BootLogEvent::EXCEPTION, 4, 3);
  Add(BootLogEvent::PROMPT, 5);
  Add(BootLogEvent::EXCEPTION, 6, 14);
  Add(BootLogEvent::EXCEPTION, 7, 3);
  Add(BootLogEvent::IO_VALUE_TEXT, 8, 0x103b, "state");
  Add(BootLogEvent::TIME_STAMP, 9, 0, "20150921080503");
  Add(BootLogEvent::FRAME, 1234, 62);
  Add(BootLogEvent::END, 2000, 0, "the line closed");
  EXPECT_EQ(Summary.Render(),
            "boot log: 11 events, 1.234 s from the first to the last\n"
            "  marker mode:       on (the agent asked, the start marker came)\n"
            "  text lines:        1\n"
            "  prompts:           1\n"
            "  exceptions:        3: vector 3 (0x03) x2, vector 14 (0x0e) x1\n"
            "  I/O values:        1 plain, 1 with text; last POST value 0x0000103b (state)\n"
            "  state:             00, a normal start\n"
            "  time stamps:       1, last 2015-09-21 08:05:03\n"
            "  protocol frames:   1 (kept out of the text)\n"
            "  ended:             the line closed\n");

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
