/*
 * Turns serial text into a HandOffReport in one pass: lines ahead of the start marker are kept
 * raw, lines between the markers become ReportLine records or land in Malformed, and lines past
 * the end marker are dropped. LineParse judges a whole line by one regular expression before
 * splitting its tail into words and fields. The lookups then read that result, and Hex also
 * records a test failure, so it belongs inside a running test.
 */
#include "ReportLines.h"

#include <gtest/gtest.h>

#include <regex>
#include <sstream>

namespace {

// At least one token must follow the keyword and optional index. "hob 3 x" gives index 3, but in
// "hob 3" the 3 falls back to being a word.
const std::regex RecordPattern(
    "(hob|perf|tsc|dispatch|volume|not-run|boot-mode)( [0-9]+)?((?: [^ =]+(?:=[^ ]*)?)+)");

std::optional<ReportLine> LineParse(const std::string &Text) {
  std::smatch Match;
  if (!std::regex_match(Text, Match, RecordPattern)) {
    return std::nullopt;
  }
  ReportLine Line;
  Line.Keyword = Match[1];
  if (Match[2].matched) {
    Line.Index = (unsigned)std::stoul(Match[2].str().substr(1));
  }
  std::istringstream Tokens(Match[3]);
  for (std::string Token; Tokens >> Token;) {
    const size_t Equals = Token.find('=');
    if (Equals == std::string::npos) {
      Line.Words.push_back(Token);
    } else {
      // The split is at the first '=', so "a=b=c" stores "b=c" under "a"; a repeated key keeps its
      // last value.
      Line.Fields[Token.substr(0, Equals)] = Token.substr(Equals + 1);
    }
  }
  return Line;
}

}  // namespace

bool ReportLine::Has(const std::string &Word) const {
  for (const std::string &Each : Words) {
    if (Each == Word) {
      return true;
    }
  }
  return false;
}

std::string ReportLine::Field(const std::string &Key) const {
  const auto Found = Fields.find(Key);
  return Found == Fields.end() ? std::string() : Found->second;
}

unsigned long long ReportLine::Hex(const std::string &Key) const {
  const std::string Value = Field(Key);
  if (!std::regex_match(Value, std::regex("0x[0-9A-F]+"))) {
    ADD_FAILURE() << Keyword << " line: field " << Key << " is not hexadecimal: '" << Value << "'";
    return 0;
  }
  return std::stoull(Value.substr(2), nullptr, 16);
}

std::vector<const ReportLine *> HandOffReport::All(const std::string &Keyword) const {
  std::vector<const ReportLine *> Found;
  for (const ReportLine &Line : Lines) {
    if (Line.Keyword == Keyword) {
      // The pointers lead into Lines, so they hold only while the report lives and Lines is not
      // changed.
      Found.push_back(&Line);
    }
  }
  return Found;
}

HandOffReport HandOffReportParse(const std::string &Serial) {
  HandOffReport Report;
  std::istringstream Stream(Serial);
  for (std::string Text; std::getline(Stream, Text);) {
    if (!Text.empty() && Text.back() == '\r') {
      Text.pop_back();
    }
    if (!Report.Started) {
      if (Text.rfind("hand-off report: ", 0) == 0) {
        Report.Started = true;
        Report.StartLine = Text;
      } else {
        Report.BeforeReport.push_back(Text);
      }
      continue;
    }
    if (!Report.EndLine.empty()) {
      continue;
    }
    if (Text.rfind("end of hand-off report: ", 0) == 0) {
      Report.EndLine = Text;
      continue;
    }
    if (std::optional<ReportLine> Line = LineParse(Text)) {
      Report.Lines.push_back(*Line);
    } else {
      Report.Malformed.push_back(Text);
    }
  }
  return Report;
}
