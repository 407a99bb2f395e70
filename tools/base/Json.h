// JSON as the tools write it (the boot log's lines, the timeline's trace) and read
// it back, in the tools and their tests. Strings are written byte for byte: every
// byte outside printable ASCII as \u00XX. Read values keep a number's text as
// well, so that a 64-bit count survives exactly.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace peihost {

struct JsonValue {
  enum Kind { NUL, BOOLEAN, NUMBER, STRING, ARRAY, OBJECT };
  Kind Type = NUL;
  bool Boolean = false;
  double Number = 0;
  std::string Text;  // a string's characters (UTF-8), or a number as it was written
  std::vector<JsonValue> Items;
  std::map<std::string, JsonValue> Members;

  bool Is(Kind Expected) const { return Type == Expected; }
  // The member Name of an object; null when this is no object or it has none.
  const JsonValue *Find(const std::string &Name) const;
  // A number written as a whole non-negative integer that fits 64 bits.
  std::optional<uint64_t> Unsigned() const;
};

// Text as a JSON string, quotes included.
std::string JsonQuote(std::string_view Text);

// One JSON text, with nothing but blanks after it; a ToolError that says where the
// text went wrong.
JsonValue JsonParse(std::string_view Text);

}  // namespace peihost
