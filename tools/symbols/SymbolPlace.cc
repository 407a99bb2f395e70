#include "tools/symbols/SymbolPlace.h"

#include "tools/base/HexText.h"

namespace peihost {

std::string SymbolPlaceText(const SymbolPlace &Place) {
  if (Place.Function.empty()) return Place.Module + "+" + HexText(Place.Offset);
  std::string Text = Place.Function;
  if (Place.File.empty()) return Text;
  Text += " (" + Place.File + ":" + std::to_string(Place.Line);
  if (!Place.InlinedIn.empty()) Text += ", inlined in " + Place.InlinedIn;
  return Text + ")";
}

}  // namespace peihost
