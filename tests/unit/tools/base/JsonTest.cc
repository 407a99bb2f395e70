// JSON as the tools read it back: the values of a document, numbers exact to 64
// bits, escapes and surrogate pairs, and where a document that is not one goes wrong.
#include <gtest/gtest.h>

#include "tools/base/Json.h"
#include "tools/base/ToolError.h"

namespace peihost {
namespace {

// Feeds literal JSON text to JsonParse and checks the JsonValue tree that comes back, member by
// member. JsonQuote is then tied to the parser by a round trip, and malformed documents must end
// in a ToolError whose message holds the expected words. The tests share no state, so they can run
// in any order.
TEST(HostJson, ReadsEveryKindOfValue) {
  const JsonValue Document = JsonParse(
      " {\"a\": [1, -2.5e3, 0, true, false, null], \"s\": "
      "\"q\\\"b\\\\s\\/\\n\\u00e9\\ud83d\\ude00\","
      " \"n\": 18446744073709551615, \"o\": {}} ");
  ASSERT_TRUE(Document.Is(JsonValue::OBJECT));
  const JsonValue *Array = Document.Find("a");
  ASSERT_TRUE(Array && Array->Is(JsonValue::ARRAY));
  ASSERT_EQ(Array->Items.size(), 6u);
  EXPECT_EQ(Array->Items[0].Unsigned(), std::optional<uint64_t>(1));
  EXPECT_EQ(Array->Items[1].Number, -2500);
  EXPECT_EQ(Array->Items[1].Unsigned(), std::nullopt);
  EXPECT_TRUE(Array->Items[3].Boolean);
  EXPECT_TRUE(Array->Items[4].Is(JsonValue::BOOLEAN) && !Array->Items[4].Boolean);
  EXPECT_TRUE(Array->Items[5].Is(JsonValue::NUL));
  // The pair d83d, de00 joins into one code point, 0x10000 + (0x3d << 10) + 0x200 = 0x1f600, and
  // comes out as four UTF-8 bytes; 00e9 takes two.
  EXPECT_EQ(Document.Find("s")->Text, "q\"b\\s/\n\xC3\xA9\xF0\x9F\x98\x80");
  // A double would round this count; the text keeps it.
  EXPECT_EQ(Document.Find("n")->Unsigned(), std::optional<uint64_t>(18446744073709551615ull));
  EXPECT_TRUE(Document.Find("o")->Is(JsonValue::OBJECT));
  EXPECT_EQ(Document.Find("missing"), nullptr);
  // One past the largest 64-bit value still parses as a number, but Unsigned() must give nothing,
  // not a wrapped 0.
  EXPECT_EQ(JsonParse("18446744073709551616").Unsigned(), std::nullopt);
}

TEST(HostJson, WhatIsWrittenReadsBackByteForByte) {
  const std::string Bytes = "a\"b\\c\x01\x7f plain";
  const std::string Quoted = JsonQuote(Bytes);
  EXPECT_EQ(Quoted, "\"a\\\"b\\\\c\\u0001\\u007f plain\"");
  EXPECT_EQ(JsonParse(Quoted).Text, Bytes);
}

TEST(HostJson, ADocumentThatIsNotOneSaysWhere) {
  // In "01" the 0 is already a whole number, so the 1 is what is left over. The hundred brackets
  // are balanced, so depth alone can refuse them.
  const std::pair<std::string, std::string> Cases[] = {
      {"", "a value expected at offset 0"},
      {"{\"a\":1,}", "a member name expected at offset 7"},
      {"[1 2]", "']' expected at offset 3"},
      {"\"open", "the string does not end"},
      {"\"a\x01\"", "a control character"},
      {"\"\\x\"", "an unknown escape"},
      {"\"\\u12\"", "four hexadecimal digits"},
      {"\"\\ud83d\\u0041\"", "an unpaired surrogate"},
      {"01", "text after the JSON value at offset 1"},
      {"1.", "digits expected after the decimal point"},
      {"1e", "digits expected in the exponent"},
      {"-", "a value expected"},
      {"tru", "a value expected"},
      {std::string(100, '[') + std::string(100, ']'), "nesting too deep"},
  };
  for (const auto &[Text, Says] : Cases) {
    SCOPED_TRACE(Text);
    try {
      JsonParse(Text);
      ADD_FAILURE() << "read as JSON";
    } catch (const ToolError &Error) {
      EXPECT_NE(std::string(Error.what()).find(Says), std::string::npos) << Error.what();
    }
  }
}

}  // namespace
}  // namespace peihost
