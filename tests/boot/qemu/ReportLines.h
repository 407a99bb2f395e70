// The hand-off report as a reader on the host sees it: one record per line,
// "<keyword> [<index>] <word|key=value> ...". A GUID value keeps its "(name)".
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

struct ReportLine {
  std::string Keyword;             // hob, perf, tsc, dispatch, volume, not-run, boot-mode
  std::optional<unsigned> Index;   // hob, perf, volume and not-run lines
  std::vector<std::string> Words;  // tokens without '=' (the HOB's kind)
  std::map<std::string, std::string> Fields;

  bool Has(const std::string &Word) const;
  // The field's value; "" when absent.
  std::string Field(const std::string &Key) const;
  // A 0x-prefixed hexadecimal field; fails the test when it is not one.
  unsigned long long Hex(const std::string &Key) const;
};

struct HandOffReport {
  std::vector<std::string> BeforeReport;  // serial lines before the report's first line
  bool Started = false;                   // "hand-off report: ..." seen
  std::string StartLine;                  // that line, or ""
  std::string EndLine;                    // "end of hand-off report: ...", or ""
  std::vector<ReportLine> Lines;          // the records between the two
  std::vector<std::string> Malformed;     // lines between them that are not records

  std::vector<const ReportLine *> All(const std::string &Keyword) const;
};

// Splits the serial output (CR LF line ends) into the report's parts.
HandOffReport HandOffReportParse(const std::string &Serial);
