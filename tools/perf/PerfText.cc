// The table on standard output.
#include <cstdio>

#include "tools/base/GuidText.h"
#include "tools/perf/PerfRender.h"

namespace peihost {

// The unit is chosen from the unrounded value and the rounding comes after: 1500 gives "1.500 ms",
// while 999.7 is still below 1e3 and gives "1000 us". The trace names its stops with this text
// too.
std::string PerfLengthText(double Microseconds) {
  char Text[48];
  if (Microseconds >= 1e6) {
    std::snprintf(Text, sizeof Text, "%.3f s", Microseconds / 1e6);
  } else if (Microseconds >= 1e3) {
    std::snprintf(Text, sizeof Text, "%.3f ms", Microseconds / 1e3);
  } else {
    std::snprintf(Text, sizeof Text, "%.0f us", Microseconds);
  }
  return Text;
}

namespace {

// The full width of a note line. "note: " and the indent under it each take 6 columns, which
// leaves 90 for the words.
constexpr size_t NOTE_COLUMNS = 96;

// "note: " and the words, wrapped under themselves.
std::string NoteText(const std::string &Words) {
  // Text holds the finished lines and Line the one being filled. Text stops at "note:" or at five
  // blanks, and the sixth column is added when a line is joined on.
  std::string Text = "note:", Line;
  size_t From = 0;
  while (From < Words.size()) {
    size_t End = Words.find(' ', From);
    if (End == std::string::npos) End = Words.size();
    const std::string Word = Words.substr(From, End - From);
    // With 85 characters in Line, a word of 4 still fits (85 + 1 + 4 = 90) and one of 5 starts a
    // new line. A word longer than 90 is never split; the test for an empty Line keeps it from
    // leaving a blank line before it.
    if (!Line.empty() && Line.size() + 1 + Word.size() > NOTE_COLUMNS - 6) {
      Text += " " + Line + "\n     ";
      Line.clear();
    }
    Line += (Line.empty() ? "" : " ") + Word;
    From = End + 1;
  }
  return Text + " " + Line + "\n";
}

// Invalid is tested after Open and replaces its words, so a row carries one remark at most. The
// file GUID goes only to PEIM rows whose record has a name.
std::string RowNote(const PerfRow &Row, const PerfLayout &Layout) {
  std::string Note;
  if (Row.Open) Note = Layout.AtStop ? "  (open: counted to the reading at the stop)" : "  (open)";
  if (Row.Invalid) Note = "  (invalid: it ends before it starts)";
  if (Row.Phase || Row.Record.Name.empty()) return Note;
  return "  " + GuidFormat(Row.Record.File) + Note;
}

}  // namespace

std::string PerfTableText(const PerfLayout &Layout) {
  std::string Text;
  char Line[256];
  const bool Rate = Layout.HasRate();
  // The notes are built before the test for no rows, so they are printed even when there is no
  // table for them to follow.
  std::string Notes;
  for (const std::string &Note : Layout.Notes) Notes += NoteText(Note);
  if (Layout.Rows.empty()) return "no performance records\n" + Notes;
  if (Rate) {
    std::snprintf(Line, sizeof Line,
                  "boot: %.3f ms running from the first mark to the last, %s stopped in the "
                  "agent\ntime stamps: %u ticks per ms (%s)\n\n",
                  Layout.Ms(Layout.RunningTotal()),
                  PerfLengthText(Layout.Us(Layout.StoppedTotal())).c_str(), Layout.TicksPerMs,
                  Layout.RateSource.c_str());
    Text += Line;
    Text += "   start ms  running us  stopped us  kind   record\n";
  } else {
    // Without a rate the values stay in ticks. The casts make the arguments match %llu whatever
    // integer type the layout uses.
    std::snprintf(Line, sizeof Line,
                  "boot: %llu ticks running, %llu ticks stopped in the agent (no rate known)\n\n",
                  (unsigned long long)Layout.RunningTotal(),
                  (unsigned long long)Layout.StoppedTotal());
    Text += Line;
    Text += "  start ticks  running ticks  stopped ticks  kind   record\n";
  }
  for (const PerfRow &Row : Layout.Rows) {
    const char *Kind = Row.Phase ? "phase" : "PEIM ";
    const std::string Name = Row.Record.Label() + RowNote(Row, Layout);
    // This comes before the choice of units: a record that ends before it starts has no usable
    // length, so dashes stand in for its numbers.
    if (Row.Invalid) {
      std::snprintf(Line, sizeof Line, "%11s  %10s  %10s  %s  %s\n", "-", "-", "-", Kind,
                    Name.c_str());
    } else if (Rate) {
      // RunningAt puts the start on the scale with the stops taken out, the same one the stops
      // below are placed on. The start is in milliseconds, the two lengths in microseconds.
      std::snprintf(Line, sizeof Line, "%11.3f  %10.0f  %10.0f  %s  %s\n",
                    Layout.Ms(Layout.RunningAt(Row.Start)), Layout.Us(Row.Running()),
                    Layout.Us(Row.Stopped), Kind, Name.c_str());
    } else {
      std::snprintf(Line, sizeof Line, "%13llu  %13llu  %13llu  %s  %s\n",
                    (unsigned long long)Layout.RunningAt(Row.Start),
                    (unsigned long long)Row.Running(), (unsigned long long)Row.Stopped, Kind,
                    Name.c_str());
    }
    Text += Line;
  }
  if (Layout.Stops.empty()) return Text + (Notes.empty() ? "" : "\n" + Notes);
  Text += "\nstopped in the agent (taken out of the records it falls in):\n";
  for (size_t At = 0; At < Layout.Stops.size(); At++) {
    const PerfStop &Stop = Layout.Stops[At];
    std::string How = Stop.Counted ? "counter read at the stop" : "from the host's clock";
    // A counted stop can still have edges measured by the host's clock; a HostMs above zero says
    // how much of it was.
    if (Stop.Counted && Stop.HostMs > 0) {
      std::snprintf(Line, sizeof Line, " (%.1f ms of it at its edges from the host's clock)",
                    Stop.HostMs);
      How += Line;
    }
    if (Stop.BeganUnseen) How += "; under way before peihost came, counted from then";
    if (Stop.StillHeld) How += "; still held at the reading";
    if (Rate) {
      // The place is in running time, but the length is the plain distance from Begin to End,
      // since running time does not advance during a stop.
      std::snprintf(Line, sizeof Line, "  %zu  at %.3f ms  %s  %s; %s\n", At + 1,
                    Layout.Ms(Layout.RunningAt(Stop.Begin)),
                    PerfLengthText(Layout.Us(Stop.End - Stop.Begin)).c_str(), Stop.What.c_str(),
                    How.c_str());
    } else {
      std::snprintf(Line, sizeof Line, "  %zu  at %llu ticks  %llu ticks  %s; %s\n", At + 1,
                    (unsigned long long)Layout.RunningAt(Stop.Begin),
                    (unsigned long long)(Stop.End - Stop.Begin), Stop.What.c_str(), How.c_str());
    }
    Text += Line;
  }
  return Text + (Notes.empty() ? "" : "\n" + Notes);
}

}  // namespace peihost
