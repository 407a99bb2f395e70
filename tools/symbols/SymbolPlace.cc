/*
 * Renders one SymbolPlace as text for people or as a JSON object, each adding only the parts whose
 * strings are non-empty.
 */
#include "tools/symbols/SymbolPlace.h"

#include "tools/base/HexText.h"
#include "tools/base/Json.h"

namespace peihost {

std::string SymbolPlaceText(const SymbolPlace &Place) {
  if (Place.Function.empty()) return Place.Module + "+" + HexText(Place.Offset);
  std::string Text = Place.Function;
  // Without a file InlinedIn is dropped too, though SymbolPlaceJson still writes it.
  if (Place.File.empty()) return Text;
  Text += " (" + Place.File + ":" + std::to_string(Place.Line);
  if (!Place.InlinedIn.empty()) Text += ", inlined in " + Place.InlinedIn;
  return Text + ")";
}

std::string SymbolPlaceJson(const SymbolPlace &Place) {
  // Numbers are decimal here: offset 0x101B1 becomes 65969.
  std::string Json = "{\"address\":" + std::to_string(Place.Address) +
                     ",\"module\":" + JsonQuote(Place.Module) +
                     ",\"offset\":" + std::to_string(Place.Offset);
  if (!Place.Function.empty()) Json += ",\"function\":" + JsonQuote(Place.Function);
  // Line counts only alongside a file, so both keys appear or neither does.
  if (!Place.File.empty())
    Json += ",\"file\":" + JsonQuote(Place.File) + ",\"line\":" + std::to_string(Place.Line);
  if (!Place.InlinedIn.empty()) Json += ",\"inlined_in\":" + JsonQuote(Place.InlinedIn);
  return Json + "}";
}

}  // namespace peihost
