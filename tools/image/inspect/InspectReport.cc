// The inspector's report as fv info prints it: text for a person, JSON for a script.
#include "tools/base/Json.h"
#include "tools/image/inspect/InspectParts.h"

namespace peihost {

namespace {

// The lines from At on that lie deeper than Depth, as JSON items; At ends past them.
std::string JsonItems(const std::vector<InspectLine> &Lines, size_t &At, int Depth) {
  std::string Items = "[";
  while (At < Lines.size() && Lines[At].Depth > Depth) {
    const InspectLine &Line = Lines[At++];
    if (Items.size() > 1) Items += ",";
    Items += "{" + (Line.Fields.empty() ? "" : Line.Fields + ",") +
             "\"text\":" + JsonQuote(Line.Text) +
             ",\"problem\":" + (Line.Problem ? "true" : "false") +
             ",\"items\":" + JsonItems(Lines, At, Line.Depth) + "}";
  }
  return Items + "]";
}

}  // namespace

std::string InspectText(const char *Name, const std::string &Text) {
  return std::string("\"") + Name + "\":" + JsonQuote(Text);
}

size_t InspectReport::Problems() const {
  size_t Count = 0;
  for (const InspectLine &Line : Lines) Count += Line.Problem;
  return Count;
}

bool InspectReport::Faulty() const { return Volumes == 0 || Problems() != 0; }

std::string InspectReport::Text() const {
  std::string Text;
  for (const InspectLine &Line : Lines) {
    Text.append((size_t)Line.Depth * 2, ' ');
    Text += (Line.Problem ? "! " : "") + Line.Text + "\n";
  }
  return Text;
}

std::string InspectReport::Json() const {
  // Problems with the line each lies under, so that a script needs no tree walk.
  std::string Problems = "[";
  std::vector<const InspectLine *> Open;
  for (const InspectLine &Line : Lines) {
    while (!Open.empty() && Open.back()->Depth >= Line.Depth) Open.pop_back();
    if (Line.Problem) {
      if (Problems.size() > 1) Problems += ",";
      Problems += "{\"text\":" + JsonQuote(Line.Text) +
                  ",\"under\":" + (Open.empty() ? "null" : JsonQuote(Open.back()->Text)) + "}";
    }
    Open.push_back(&Line);
  }
  size_t At = 0;
  return "{\"size\":" + std::to_string(Size) + ",\"address\":" + std::to_string(Address) +
         ",\"volumes\":" + std::to_string(Volumes) +
         ",\"faulty\":" + (Faulty() ? "true" : "false") + ",\"problems\":" + Problems +
         "],\"report\":" + JsonItems(Lines, At, -1) + "}\n";
}

}  // namespace peihost
