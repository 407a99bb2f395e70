#include "tools/base/Json.h"

#include <cstdio>
#include <cstdlib>

#include "tools/base/ToolError.h"

namespace peihost {

namespace {

// Deeper nesting than this is refused rather than followed down the stack.
constexpr int DEPTH_LIMIT = 64;

class JsonReader {
 public:
  explicit JsonReader(std::string_view Text) : Text_(Text) {}

  JsonValue Document() {
    JsonValue Value = Read(0);
    Blanks();
    if (At_ != Text_.size()) Fail("text after the JSON value");
    return Value;
  }

 private:
  [[noreturn]] void Fail(const std::string &What) const {
    throw ToolError("JSON: " + What + " at offset " + std::to_string(At_));
  }
  void Blanks() {
    while (At_ < Text_.size() &&
           (Text_[At_] == ' ' || Text_[At_] == '\t' || Text_[At_] == '\n' || Text_[At_] == '\r'))
      At_++;
  }
  bool Take(char Expected) {
    Blanks();
    if (At_ < Text_.size() && Text_[At_] == Expected) {
      At_++;
      return true;
    }
    return false;
  }
  void Need(char Expected) {
    if (!Take(Expected)) Fail(std::string("'") + Expected + "' expected");
  }
  bool Word(std::string_view Expected) {
    if (Text_.substr(At_, Expected.size()) != Expected) return false;
    At_ += Expected.size();
    return true;
  }

  JsonValue Read(int Depth) {
    if (Depth > DEPTH_LIMIT) Fail("nesting too deep");
    Blanks();
    if (At_ >= Text_.size()) Fail("a value expected");
    JsonValue Value;
    const char First = Text_[At_];
    if (First == '{') {
      At_++;
      Value.Type = JsonValue::OBJECT;
      if (Take('}')) return Value;
      do {
        Blanks();
        if (At_ >= Text_.size() || Text_[At_] != '"') Fail("a member name expected");
        std::string Name = String();
        Need(':');
        Value.Members[Name] = Read(Depth + 1);
      } while (Take(','));
      Need('}');
    } else if (First == '[') {
      At_++;
      Value.Type = JsonValue::ARRAY;
      if (Take(']')) return Value;
      do {
        Value.Items.push_back(Read(Depth + 1));
      } while (Take(','));
      Need(']');
    } else if (First == '"') {
      Value.Type = JsonValue::STRING;
      Value.Text = String();
    } else if (Word("true") || Word("false")) {
      Value.Type = JsonValue::BOOLEAN;
      Value.Boolean = First == 't';
    } else if (Word("null")) {
      Value.Type = JsonValue::NUL;
    } else {
      Value.Type = JsonValue::NUMBER;
      Value.Text = NumberText();
      Value.Number = std::strtod(Value.Text.c_str(), nullptr);
    }
    return Value;
  }

  std::string NumberText() {
    const size_t Start = At_;
    auto Digits = [this] {
      const size_t From = At_;
      while (At_ < Text_.size() && Text_[At_] >= '0' && Text_[At_] <= '9') At_++;
      return At_ - From;
    };
    if (At_ < Text_.size() && Text_[At_] == '-') At_++;
    if (At_ < Text_.size() && Text_[At_] == '0') {
      At_++;
    } else if (Digits() == 0) {
      Fail("a value expected");
    }
    if (At_ < Text_.size() && Text_[At_] == '.') {
      At_++;
      if (Digits() == 0) Fail("digits expected after the decimal point");
    }
    if (At_ < Text_.size() && (Text_[At_] == 'e' || Text_[At_] == 'E')) {
      At_++;
      if (At_ < Text_.size() && (Text_[At_] == '+' || Text_[At_] == '-')) At_++;
      if (Digits() == 0) Fail("digits expected in the exponent");
    }
    return std::string(Text_.substr(Start, At_ - Start));
  }

  uint32_t Hex4() {
    if (At_ + 4 > Text_.size()) Fail("four hexadecimal digits expected");
    uint32_t Code = 0;
    for (int Digit = 0; Digit < 4; Digit++) {
      const char C = Text_[At_++];
      Code <<= 4;
      if (C >= '0' && C <= '9') {
        Code |= (uint32_t)(C - '0');
      } else if (C >= 'a' && C <= 'f') {
        Code |= (uint32_t)(C - 'a' + 10);
      } else if (C >= 'A' && C <= 'F') {
        Code |= (uint32_t)(C - 'A' + 10);
      } else {
        Fail("four hexadecimal digits expected");
      }
    }
    return Code;
  }

  static void Utf8(std::string &To, uint32_t Code) {
    if (Code < 0x80) {
      To.push_back((char)Code);
    } else if (Code < 0x800) {
      To.push_back((char)(0xC0 | Code >> 6));
      To.push_back((char)(0x80 | (Code & 0x3F)));
    } else if (Code < 0x10000) {
      To.push_back((char)(0xE0 | Code >> 12));
      To.push_back((char)(0x80 | (Code >> 6 & 0x3F)));
      To.push_back((char)(0x80 | (Code & 0x3F)));
    } else {
      To.push_back((char)(0xF0 | Code >> 18));
      To.push_back((char)(0x80 | (Code >> 12 & 0x3F)));
      To.push_back((char)(0x80 | (Code >> 6 & 0x3F)));
      To.push_back((char)(0x80 | (Code & 0x3F)));
    }
  }

  std::string String() {
    At_++;  // the opening quote
    std::string Out;
    while (true) {
      if (At_ >= Text_.size()) Fail("the string does not end");
      const char C = Text_[At_++];
      if (C == '"') return Out;
      if ((uint8_t)C < 0x20) Fail("a control character in a string");
      if (C != '\\') {
        Out.push_back(C);
        continue;
      }
      if (At_ >= Text_.size()) Fail("the string does not end");
      const char Escape = Text_[At_++];
      switch (Escape) {
        case '"':
        case '\\':
        case '/':
          Out.push_back(Escape);
          break;
        case 'b':
          Out.push_back('\b');
          break;
        case 'f':
          Out.push_back('\f');
          break;
        case 'n':
          Out.push_back('\n');
          break;
        case 'r':
          Out.push_back('\r');
          break;
        case 't':
          Out.push_back('\t');
          break;
        case 'u': {
          uint32_t Code = Hex4();
          if (Code >= 0xD800 && Code < 0xDC00 && Word("\\u")) {
            const uint32_t Low = Hex4();
            if (Low < 0xDC00 || Low >= 0xE000) Fail("an unpaired surrogate");
            Code = 0x10000 + ((Code - 0xD800) << 10) + (Low - 0xDC00);
          }
          Utf8(Out, Code);
          break;
        }
        default:
          Fail(std::string("an unknown escape \\") + Escape);
      }
    }
  }

  std::string_view Text_;
  size_t At_ = 0;
};

}  // namespace

const JsonValue *JsonValue::Find(const std::string &Name) const {
  if (Type != OBJECT) return nullptr;
  auto Found = Members.find(Name);
  return Found == Members.end() ? nullptr : &Found->second;
}

std::optional<uint64_t> JsonValue::Unsigned() const {
  if (Type != NUMBER || Text.empty() || Text.size() > 20) return std::nullopt;
  uint64_t Value = 0;
  for (char Digit : Text) {
    if (Digit < '0' || Digit > '9') return std::nullopt;
    const uint64_t Add = (uint64_t)(Digit - '0');
    if (Value > (UINT64_MAX - Add) / 10) return std::nullopt;
    Value = Value * 10 + Add;
  }
  return Value;
}

std::string JsonQuote(std::string_view Text) {
  std::string To = "\"";
  for (char Each : Text) {
    const uint8_t Byte = (uint8_t)Each;
    if (Each == '"' || Each == '\\') {
      To.push_back('\\');
      To.push_back(Each);
    } else if (Byte < 0x20 || Byte >= 0x7F) {
      char Escape[8];
      std::snprintf(Escape, sizeof Escape, "\\u%04x", Byte);
      To.append(Escape);
    } else {
      To.push_back(Each);
    }
  }
  To.push_back('"');
  return To;
}

JsonValue JsonParse(std::string_view Text) { return JsonReader(Text).Document(); }

}  // namespace peihost
