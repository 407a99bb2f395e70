// The timeline as SVG: a panel for the whole boot and, when the PEIMs are a thin
// slice of it, one for their stretch; in each, a row a record with its name on the
// left and its running time beside its bar, the stops as hatched bands of their own.
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "tools/base/GuidText.h"
#include "tools/base/ToolError.h"
#include "tools/perf/PerfRender.h"

namespace peihost {

namespace {

constexpr double WIDTH = 1200;
constexpr double LABELS = 200;  // the names' column
// The plot runs from 212 to 1176, so 964 pixels are shared between running time and the stops'
// bands.
constexpr double PLOT_LEFT = LABELS + 12, PLOT_RIGHT = WIDTH - 24;
constexpr double ROW = 22, BAR = 14;
// The same for a short stop and a long one: the length is written above the band, not drawn to
// scale.
constexpr double GAP = 28;           // a stop's band
constexpr double MIN_BAR = 2;        // a bar too short to see still shows
constexpr double CHAR_WIDTH = 7.0;   // of 12-pixel text, a generous average
constexpr double BOLD_WIDTH = 1.15;  // bold text is wider by about this
constexpr double TICK_SPACING = 70;
// A bound on the axis loop, whatever the step comes to.
constexpr int MAX_TICKS = 64;
// The PEIMs get a panel of their own when they take less of the boot than this.
constexpr double DETAIL_SHARE = 0.25;

constexpr const char *PHASE_COLOUR = "#4e79a7";
constexpr const char *PEIM_COLOUR = "#e8772e";

std::string Number(double Value) {
  char Text[32];
  std::snprintf(Text, sizeof Text, "%.1f", Value);
  return Text;
}

// Makes text fit for both element content and quoted attributes. Control characters become '?', as
// most of them may not appear in XML at all. The cast matters where char is signed: without it the
// bytes of a UTF-8 sequence, such as the micro sign's, would count as below 0x20.
std::string Escaped(const std::string &Text) {
  std::string Out;
  for (char C : Text) {
    if (C == '&') {
      Out += "&amp;";
    } else if (C == '<') {
      Out += "&lt;";
    } else if (C == '>') {
      Out += "&gt;";
    } else if (C == '"') {
      Out += "&quot;";
    } else if ((uint8_t)C < 0x20) {
      Out += '?';
    } else {
      Out += C;
    }
  }
  return Out;
}

// An estimate, as no font is measured here. It counts bytes, so a micro sign counts as two
// characters and the width errs on the wide side.
double TextWidth(const std::string &Text) { return (double)Text.size() * CHAR_WIDTH; }

// Takes microseconds and picks the unit by size: 9999 stays in microseconds, 12345 gives "12.3 ms"
// and 2500000 gives "2.500 s".
std::string Micro(double Us) {
  char Text[48];
  if (Us >= 1e6) {
    std::snprintf(Text, sizeof Text, "%.3f s", Us / 1e6);
  } else if (Us >= 10e3) {
    std::snprintf(Text, sizeof Text, "%.1f ms", Us / 1e3);
  } else {
    std::snprintf(Text, sizeof Text, "%.0f \xC2\xB5s", Us);
  }
  return Text;
}

// One panel: a window of the running axis, [From, To] in running ticks.
class Panel {
 public:
  // Keeps a reference to the layout and pointers to its stops, so the layout must outlive the
  // panel and its stops must not change meanwhile.
  Panel(const PerfLayout &Layout, uint64_t From, uint64_t To) : L_(Layout), From_(From), To_(To) {
    for (const PerfStop &Stop : Layout.Stops) {
      const uint64_t At = Layout.RunningAt(Stop.Begin);
      // A stop is a single point on the running axis. One that falls exactly on either edge of the
      // window is shown.
      if (At >= From && At <= To) Stops_.push_back(&Stop);
    }
    // What the bands leave for running time: two stops leave 964 - 56 = 908 pixels. The stops must
    // be gathered before this.
    Pixels_ = PLOT_RIGHT - PLOT_LEFT - GAP * (double)Stops_.size();
  }

  // Where a count falls: stops that ended by then lie to its left.
  double X(uint64_t Ticks) const {
    // Clamped to the window, so a bar that reaches beyond it is cut at the panel's edge.
    const uint64_t Running = std::clamp(L_.RunningAt(Ticks), From_, To_);
    double Bands = 0;
    for (const PerfStop *Stop : Stops_) {
      if (Ticks >= Stop->End) {
        Bands += GAP;
      } else if (Ticks > Stop->Begin) {
        // Inside a stop the running time stands still, so the position moves through the band in
        // proportion: halfway through the stop is 14 pixels into it.
        Bands += GAP * (double)(Ticks - Stop->Begin) / (double)(Stop->End - Stop->Begin);
      }
    }
    return XRunning(Running) + Bands;
  }
  double XRunning(uint64_t Running) const {
    // An empty window gets a span of 1, which avoids a division by zero.
    const double Span = To_ > From_ ? (double)(To_ - From_) : 1;
    return PLOT_LEFT + (double)(std::clamp(Running, From_, To_) - From_) / Span * Pixels_;
  }
  // A running position on the axis: past the bands of the stops before it.
  double XAxis(uint64_t Running) const {
    double Bands = 0;
    // Strictly less, so a tick at the very point of a stop stands at the left edge of its band.
    for (const PerfStop *Stop : Stops_)
      if (L_.RunningAt(Stop->Begin) < Running) Bands += GAP;
    return XRunning(Running) + Bands;
  }
  // At its own Begin a stop adds nothing to X, so this is the band's left edge, with the bands of
  // earlier stops already counted.
  double BandX(const PerfStop &Stop) const { return X(Stop.Begin); }
  // A row that only touches the window counts as shown. Both ends are compared in running ticks,
  // as the window is.
  bool Shows(const PerfRow &Row) const {
    return !Row.Invalid && L_.RunningAt(Row.End) >= From_ && L_.RunningAt(Row.Start) <= To_;
  }
  const std::vector<const PerfStop *> &Stops() const { return Stops_; }
  uint64_t From() const { return From_; }
  uint64_t To() const { return To_; }

 private:
  const PerfLayout &L_;
  uint64_t From_, To_;
  std::vector<const PerfStop *> Stops_;
  double Pixels_ = 0;
};

// Builds the drawing from top to bottom: Out_ collects the markup and Y_ is the next free height.
// Title comes first, as it sets Y_ to below the legend; then Draw once for each panel; Finish
// last, because the picture's height is the Y_ reached by then.
class SvgWriter {
 public:
  explicit SvgWriter(const PerfLayout &Layout) : L_(Layout) {}

  void Title(const std::string &Title) {
    Out_ += "<text x=\"16\" y=\"28\" class=\"title\">" + Escaped(Title) + "</text>\n";
    std::string Summary =
        Micro(L_.Us(L_.RunningTotal())) + " running from the first mark to the last";
    if (!L_.Stops.empty())
      Summary += ", " + Micro(L_.Us(L_.StoppedTotal())) + " stopped in the agent (drawn apart)";
    Summary += "; " + std::to_string(L_.Rows.size()) + " records; " +
               std::to_string(L_.TicksPerMs) + " ticks per ms (" + L_.RateSource + ")";
    if (L_.AtStop) Summary += "; read at a stop";
    Out_ += "<text x=\"16\" y=\"50\" class=\"note\">" + Escaped(Summary) + "</text>\n";
    Legend(72);
    Y_ = 96;
  }

  void Draw(const Panel &P, const std::string &Heading) {
    Out_ += "<text x=\"16\" y=\"" + Number(Y_ + 14) + "\" class=\"heading\">" + Escaped(Heading) +
            "</text>\n";
    Y_ += 24;
    StopLabels(P);
    // Taken after the labels have moved Y_ down, so that stripes and bands start where the rows
    // do.
    const double Top = Y_;
    std::vector<const PerfRow *> Rows;
    for (const PerfRow &Row : L_.Rows)
      if (P.Shows(Row)) Rows.push_back(&Row);
    // SVG paints in document order, so the stripes must be written before the bars.
    for (size_t At = 0; At < Rows.size(); At++)
      if (At % 2) Out_ += Rect(0, Top + ROW * (double)At, WIDTH, ROW, "class=\"stripe\"");
    // Bars, then the bands over them (a bar that spans a stop shows the gap), then
    // the words over both.
    std::string Words;
    for (const PerfRow *Row : Rows) {
      DrawRow(P, *Row, Words);
      Y_ += ROW;
    }
    // Drawn once the rows are done, as only then does Y_ give their bottom. The band reaches 6
    // pixels beyond the rows at either end.
    for (const PerfStop *Stop : P.Stops())
      Out_ += Rect(P.BandX(*Stop), Top - 6, GAP, Y_ - Top + 12, "class=\"stop\"");
    Out_ += Words;
    Axis(P, Y_ + 4);
    // Room for the axis line, the tick labels and the caption, which sits 42 pixels below the last
    // row.
    Y_ += 56;
  }

  std::string Finish() {
    std::string Svg = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + Number(WIDTH) +
                      "\" height=\"" + Number(Y_) + "\" viewBox=\"0 0 " + Number(WIDTH) + " " +
                      Number(Y_) +
                      "\" font-family=\"DejaVu Sans, Arial, sans-serif\" font-size=\"12\">\n";
    Svg +=
        "<style>\n"
        ".title{font-size:18px;font-weight:bold;fill:#222}\n"
        ".heading{font-size:14px;font-weight:bold;fill:#333}\n"
        ".note{fill:#555}\n"
        ".name{fill:#222}\n"
        ".phase-name{fill:#222;font-weight:bold}\n"
        ".length{fill:#222;paint-order:stroke;stroke:#fff;stroke-width:3px}\n"
        ".inside{fill:#fff}\n"
        ".stripe{fill:#f4f6f8}\n"
        ".axis{stroke:#666;stroke-width:1}\n"
        ".grid{stroke:#dde2e7;stroke-width:1}\n"
        ".tick{fill:#444;font-size:11px}\n"
        ".stop{fill:url(#hatch);stroke:#777;stroke-width:1}\n"
        ".stop-label{fill:#444;font-weight:bold}\n"
        ".open{stroke-dasharray:4 2;stroke-width:1.5;fill-opacity:0.45}\n"
        "</style>\n"
        "<defs><pattern id=\"hatch\" width=\"6\" height=\"6\" patternUnits=\"userSpaceOnUse\" "
        "patternTransform=\"rotate(45)\"><rect width=\"6\" height=\"6\" fill=\"#eeeeee\" "
        "fill-opacity=\"0.92\"/><line x1=\"0\" y1=\"0\" x2=\"0\" y2=\"6\" stroke=\"#999\" "
        "stroke-width=\"2\"/></pattern></defs>\n"
        "<rect width=\"100%\" height=\"100%\" fill=\"#ffffff\"/>\n";
    return Svg + Out_ + "</svg>\n";
  }

 private:
  // Attributes go in as they are, so the caller passes finished markup; Text below escapes its
  // words.
  static std::string Rect(double X, double Y, double W, double H, const std::string &Attributes) {
    return "<rect x=\"" + Number(X) + "\" y=\"" + Number(Y) + "\" width=\"" + Number(W) +
           "\" height=\"" + Number(H) + "\" " + Attributes + "/>\n";
  }
  std::string Text(double X, double Y, const std::string &Words, const std::string &Class,
                   const char *Anchor = "start") {
    return "<text x=\"" + Number(X) + "\" y=\"" + Number(Y) + "\" class=\"" + Class +
           "\" text-anchor=\"" + Anchor + "\">" + Escaped(Words) + "</text>\n";
  }

  void Legend(double Y) {
    double X = 16;
    // Draws one swatch with its words and moves X past both, so the keys line up in the order of
    // the calls.
    auto Key = [&](const char *Colour, const std::string &Words, const char *Extra) {
      Out_ += Rect(X, Y - 10, 18, 12, std::string("fill=\"") + Colour + "\" " + Extra);
      Out_ += Text(X + 24, Y, Words, "note");
      X += 24 + TextWidth(Words) + 20;
    };
    Key(PHASE_COLOUR, "the core's phases", "");
    Key(PEIM_COLOUR, "PEIMs, in the order they ran", "");
    Key("url(#hatch)", "stopped in the agent (not counted in any bar)", "stroke=\"#777\"");
    Key(PEIM_COLOUR, "open: no end mark", "class=\"open\" stroke=\"#333\"");
    Out_ += Text(X, Y, "lengths are running time", "note");
  }

  // The stops' lengths above their bands, a line lower where they would meet.
  void StopLabels(const Panel &P) {
    // The right edge of the last label on each line. A label takes the first line that leaves it 8
    // pixels of room. "stopped 12.3 ms" is taken as about 121 pixels wide: centred at 300 it ends
    // near 360, so one centred at 340, starting near 280, goes a line lower.
    std::vector<double> LineEnds;
    std::string Labels;
    for (const PerfStop *Stop : P.Stops()) {
      const std::string Words = "stopped " + Micro(L_.Us(Stop->End - Stop->Begin));
      const double Centre = P.BandX(*Stop) + GAP / 2;
      const double Width = TextWidth(Words) * BOLD_WIDTH;
      // A band near either side would push its label over the names or off the picture, so the
      // label is moved inwards.
      const double Left = std::clamp(Centre - Width / 2, PLOT_LEFT, WIDTH - 8 - Width);
      size_t Line = 0;
      while (Line < LineEnds.size() && LineEnds[Line] > Left - 8) Line++;
      if (Line == LineEnds.size()) LineEnds.push_back(0);
      LineEnds[Line] = Left + Width;
      Labels += Text(Left, Y_ + 12 + 16 * (double)Line, Words, "stop-label");
    }
    Out_ += Labels;
    // Without stops no height is used.
    Y_ += 16 * (double)LineEnds.size() + (LineEnds.empty() ? 0 : 8);
  }

  // Writes the bar to Out_ at once but adds the text to Words, which Draw puts out after the
  // bands. Y_ is left alone here; Draw moves it on after the row.
  void DrawRow(const Panel &P, const PerfRow &Row, std::string &Words) {
    const double Middle = Y_ + ROW / 2;
    const std::string Name = Row.Record.Label();
    Words += Text(LABELS, Middle + 4, Name, Row.Phase ? "phase-name" : "name", "end");
    double X0 = P.X(Row.Start), X1 = P.X(Row.End);
    // X1 is widened itself, so the length beside the bar keeps clear of what is really drawn.
    if (X1 - X0 < MIN_BAR) X1 = X0 + MIN_BAR;
    // The title element inside the bar shows as a tooltip in a browser.
    std::string Tip = Name + ": " + Micro(L_.Us(Row.Running())) + " running";
    if (Row.Stopped) Tip += ", " + Micro(L_.Us(Row.Stopped)) + " stopped in the agent";
    if (!Row.Phase) Tip += "; file " + GuidFormat(Row.Record.File);
    Out_ += "<rect x=\"" + Number(X0) + "\" y=\"" + Number(Middle - BAR / 2) + "\" width=\"" +
            Number(X1 - X0) + "\" height=\"" + Number(BAR) + "\" rx=\"2\" fill=\"" +
            (Row.Phase ? PHASE_COLOUR : PEIM_COLOUR) + "\"" +
            (Row.Open ? " class=\"open\" stroke=\"#333\"" : "") + "><title>" + Escaped(Tip) +
            "</title></rect>\n";
    std::string Length = Micro(L_.Us(Row.Running()));
    if (Row.Open) Length += L_.AtStop ? " (open, to the stop)" : " (open)";
    if (Row.Stopped) Length += " + " + Micro(L_.Us(Row.Stopped)) + " stopped";
    const double Width = TextWidth(Length);
    // Beside the bar, right or left, clear of the bands; inside it when neither fits.
    double Right = X1 + 6;
    double Left = X0 - 6;
    // Goes through the bands from left to right, since a label pushed past one band may land on
    // the next. A bar ending at 500 puts "12.3 ms", 49 pixels wide, at 506; a band from 530 to 558
    // moves it to 562.
    for (const PerfStop *Stop : P.Stops()) {
      const double Band = P.BandX(*Stop);
      if (Right < Band + GAP && Right + Width > Band) Right = Band + GAP + 4;
    }
    // The mirror case: Left is where the text ends, and the bands are taken from right to left.
    for (auto Stop = P.Stops().rbegin(); Stop != P.Stops().rend(); ++Stop) {
      const double Band = P.BandX(**Stop);
      if (Left > Band && Left - Width < Band + GAP) Left = Band - 4;
    }
    if (Right + Width <= WIDTH - 4) {
      Words += Text(Right, Middle + 4, Length, "length");
    } else if (Left - Width >= PLOT_LEFT) {
      Words += Text(Left, Middle + 4, Length, "length", "end");
    } else {
      Words += Text(X0 + 6, Middle + 4, Length, "inside");
    }
  }

  // Picks a round step for the ticks, then draws the line, the ticks with their labels and a break
  // mark at each stop.
  void Axis(const Panel &P, double Y) {
    const double FromMs = L_.Ms(P.From()), ToMs = L_.Ms(P.To());
    // Kept above zero, as the logarithm below needs a positive number.
    const double Span = std::max(ToMs - FromMs, 1e-6);
    // The least step that keeps ticks about 70 pixels apart. Over 100 ms that is about 7.3 ms; the
    // power of ten below it is 1, the factors 1, 2 and 5 fall short, and the step becomes 10 ms.
    const double Wanted = Span / ((PLOT_RIGHT - PLOT_LEFT) / TICK_SPACING);
    double Step = std::pow(10.0, std::floor(std::log10(Wanted)));
    for (double Factor : {1.0, 2.0, 5.0, 10.0})
      if (Step * Factor >= Wanted) {
        Step *= Factor;
        break;
      }
    // As many decimals as the step needs: one for 0.5, two for 0.02. The small term keeps rounding
    // error in the logarithm from adding a digit.
    const int Decimals = Step >= 1 ? 0 : (int)std::ceil(-std::log10(Step) - 1e-9);
    Out_ += "<line x1=\"" + Number(PLOT_LEFT) + "\" y1=\"" + Number(Y) + "\" x2=\"" +
            Number(PLOT_RIGHT) + "\" y2=\"" + Number(Y) + "\" class=\"axis\"/>\n";
    double LastLabel = -1e9;
    // The number of the first step inside the window. The small term keeps a window that starts on
    // a step from losing that tick.
    const double First = std::ceil(FromMs / Step - 1e-9);
    for (int Tick = 0; Tick < MAX_TICKS; Tick++) {
      // Multiplied out afresh for each tick, so rounding errors do not add up along the axis.
      const double Ms = (First + Tick) * Step;
      if (Ms > ToMs + Step * 1e-6) break;
      // Clamped before the cast, since converting a double out of range to an integer is
      // undefined.
      const uint64_t Running = (uint64_t)std::clamp(std::round(Ms * L_.TicksPerMs), 0.0, 9e18);
      const double X = P.XAxis(Running);
      Out_ += "<line x1=\"" + Number(X) + "\" y1=\"" + Number(Y) + "\" x2=\"" + Number(X) +
              "\" y2=\"" + Number(Y + 5) + "\" class=\"axis\"/>\n";
      char Label[32];
      // A value that is zero but for rounding is printed as plain 0, never as "-0".
      std::snprintf(Label, sizeof Label, "%.*f", Decimals, std::fabs(Ms) < Step / 2 ? 0.0 : Ms);
      // A crowded tick loses its label but keeps its mark. LastLabel starts far to the left, so
      // the first tick gets its label.
      if (X - LastLabel < TextWidth(Label) + 10) continue;
      Out_ += Text(X, Y + 18, Label, "tick", "middle");
      LastLabel = X;
    }
    for (const PerfStop *Stop : P.Stops()) {
      const double X = P.BandX(*Stop);
      // Two slanted strokes across the axis line, within the band's 28 pixels, show that the axis
      // is broken there.
      Out_ += "<path d=\"M" + Number(X + 4) + " " + Number(Y + 6) + " l6 -12 M" + Number(X + 14) +
              " " + Number(Y + 6) + " l6 -12\" class=\"axis\"/>\n";
    }
    Out_ += Text((PLOT_LEFT + PLOT_RIGHT) / 2, Y + 38,
                 "running time in ms since the first mark (each stop in the agent drawn apart, "
                 "taken out of the axis)",
                 "note", "middle");
  }

  const PerfLayout &L_;
  std::string Out_;
  double Y_ = 0;
};

}  // namespace

std::string PerfSvg(const PerfLayout &Layout, const std::string &Title) {
  // Checked first, because without a rate Ms gives 0 for any count and there would be no scale to
  // draw.
  if (!Layout.HasRate())
    throw ToolError("no time-stamp rate is known: the timeline needs one (the hand-off report's)");
  SvgWriter Svg(Layout);
  Svg.Title(Title);
  const uint64_t Total = Layout.RunningTotal();
  Svg.Draw(Panel(Layout, 0, Total), "the whole boot");
  // Start values that leave To below From when there is no PEIM to show, so the test below then
  // draws no second panel.
  uint64_t From = UINT64_MAX, To = 0;
  for (const PerfRow &Row : Layout.Rows) {
    if (Row.Phase || Row.Invalid) continue;
    From = std::min(From, Layout.RunningAt(Row.Start));
    To = std::max(To, Layout.RunningAt(Row.End));
  }
  // With a total of 1000 ticks, PEIMs spanning 200 get their own panel and PEIMs spanning 250 do
  // not.
  if (To > From && (double)(To - From) < DETAIL_SHARE * (double)Total) {
    // A fortieth of the stretch on either side, and at least one tick: 4000 to 8000 becomes 3899
    // to 8101.
    const uint64_t Margin = (To - From) / 40 + 1;
    // Tested before subtracting, as the unsigned difference would wrap near the start of the boot.
    From = From > Margin ? From - Margin : 0;
    To = std::min(Total, To + Margin);
    char Heading[128];
    std::snprintf(Heading, sizeof Heading, "the PEIMs' stretch, %.3f to %.3f ms, larger",
                  Layout.Ms(From), Layout.Ms(To));
    Svg.Draw(Panel(Layout, From, To), Heading);
  }
  return Svg.Finish();
}

}  // namespace peihost
