// A recursive-descent parser over the infix text that emits postfix opcodes. The
// text comes from a layout file: nesting is bounded so that no text can exhaust
// the parser's stack, and what it emits must be an expression the evaluator takes.
#include <cctype>

#include "FirmwareVolume.h"
#include "tools/base/GuidText.h"
#include "tools/base/ToolError.h"
#include "tools/image/depex/Depex.h"

namespace peihost {

namespace {

constexpr size_t DepexNestingLimit = 256;

class DepexParser {
 public:
  DepexParser(std::string_view Text, const GuidNames &Names) : Text_(Text), Names_(Names) {}

  Bytes Compile() {
    Next();
    if (Token_.empty()) Fail("empty dependency expression");
    ParseOr();
    if (!Token_.empty()) Fail("unexpected '" + std::string(Token_) + "'");
    Code_.push_back(EFI_DEP_END);
    DepexWords Check = DepexDecode(Code_, Names_);
    if (!Check.Valid)
      throw ToolError("depex: the evaluator would refuse the code of '" + std::string(Text_) +
                      "': " + Check.Problem);
    return Code_;
  }

 private:
  static bool IsWordChar(char C) { return std::isalnum((unsigned char)C) || C == '_' || C == '-'; }

  void Next() {
    while (Position_ < Text_.size() && std::isspace((unsigned char)Text_[Position_])) Position_++;
    TokenColumn_ = Position_ + 1;
    if (Position_ == Text_.size()) {
      Token_ = {};
      return;
    }
    size_t Start = Position_;
    if (Text_[Position_] == '(' || Text_[Position_] == ')') {
      Position_++;
    } else {
      while (Position_ < Text_.size() && IsWordChar(Text_[Position_])) Position_++;
      if (Position_ == Start) Position_++;  // a stray character becomes its own token
    }
    Token_ = Text_.substr(Start, Position_ - Start);
  }

  bool IsKeyword(std::string_view Word) const {
    if (Token_.size() != Word.size()) return false;
    for (size_t I = 0; I < Word.size(); I++)
      if (std::toupper((unsigned char)Token_[I]) != Word[I]) return false;
    return true;
  }

  [[noreturn]] void Fail(const std::string &Why) const {
    throw ToolError("depex: " + Why + " at column " + std::to_string(TokenColumn_) + " of '" +
                    std::string(Text_) + "'");
  }

  void ParseOr() {
    ParseAnd();
    while (IsKeyword("OR")) {
      Next();
      ParseAnd();
      Code_.push_back(EFI_DEP_OR);
    }
  }

  void ParseAnd() {
    ParseNot();
    while (IsKeyword("AND")) {
      Next();
      ParseNot();
      Code_.push_back(EFI_DEP_AND);
    }
  }

  // One level deeper for a NOT or a parenthesis.
  void Deeper() {
    if (++Depth_ > DepexNestingLimit)
      Fail("nested more than " + std::to_string(DepexNestingLimit) + " levels deep");
  }

  void ParseNot() {
    if (IsKeyword("NOT")) {
      Deeper();
      Next();
      ParseNot();
      Code_.push_back(EFI_DEP_NOT);
      Depth_--;
      return;
    }
    ParsePrimary();
  }

  void ParsePrimary() {
    if (Token_.empty()) Fail("operand missing");
    if (Token_ == "(") {
      Deeper();
      Next();
      ParseOr();
      if (Token_ != ")") Fail("')' expected");
      Next();
      Depth_--;
      return;
    }
    if (IsKeyword("TRUE") || IsKeyword("FALSE")) {
      Code_.push_back(IsKeyword("TRUE") ? EFI_DEP_TRUE : EFI_DEP_FALSE);
      Next();
      return;
    }
    if (Token_ == ")" || IsKeyword("AND") || IsKeyword("OR"))
      Fail("operand expected before '" + std::string(Token_) + "'");
    EFI_GUID Guid;
    if (!GuidParse(Token_, &Guid)) {
      std::optional<EFI_GUID> Named = Names_.Find(Token_);
      if (!Named) Fail("unknown GUID name '" + std::string(Token_) + "'");
      Guid = *Named;
    }
    Code_.push_back(EFI_DEP_PUSH);
    BytesAppendRecord(Code_, Guid);
    Next();
  }

  std::string_view Text_;
  const GuidNames &Names_;
  size_t Position_ = 0;
  size_t TokenColumn_ = 1;
  size_t Depth_ = 0;
  std::string_view Token_;
  Bytes Code_;
};

}  // namespace

Bytes DepexCompile(std::string_view Text, const GuidNames &Names) {
  return DepexParser(Text, Names).Compile();
}

}  // namespace peihost
