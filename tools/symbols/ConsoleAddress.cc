#include "tools/symbols/ConsoleAddress.h"

namespace peihost {

namespace {

// "0x" and exactly eight lower-case hexadecimal digits, as the console prints an
// address; moves Text past them.
bool Address8(std::string_view &Text, uint32_t &Value) {
  if (Text.size() < 10 || Text.substr(0, 2) != "0x") return false;
  Value = 0;
  for (size_t At = 2; At < 10; At++) {
    const char Digit = Text[At];
    if (Digit >= '0' && Digit <= '9')
      Value = Value << 4 | (uint32_t)(Digit - '0');
    else if (Digit >= 'a' && Digit <= 'f')
      Value = Value << 4 | (uint32_t)(Digit - 'a' + 10);
    else
      return false;
  }
  Text.remove_prefix(10);
  return true;
}

// "+0x" and one to eight lower-case hexadecimal digits; moves Text past them.
bool Offset(std::string_view &Text, uint32_t &Value) {
  if (Text.substr(0, 3) != "+0x") return false;
  size_t At = 3;
  Value = 0;
  for (; At < Text.size() && At < 11; At++) {
    const char Digit = Text[At];
    if (Digit >= '0' && Digit <= '9')
      Value = Value << 4 | (uint32_t)(Digit - '0');
    else if (Digit >= 'a' && Digit <= 'f')
      Value = Value << 4 | (uint32_t)(Digit - 'a' + 10);
    else
      break;
  }
  if (At == 3) return false;
  Text.remove_prefix(At);
  return true;
}

// "Name 0xBASE+0xOFFSET" with an optional "+0xADJUST", all of Text.
bool ModulePart(std::string_view Text, ConsoleAddress &Out, uint32_t &Offset0) {
  const size_t Blank = Text.find(' ');
  if (Blank == 0 || Blank == std::string_view::npos) return false;
  const std::string_view Name = Text.substr(0, Blank);
  Text.remove_prefix(Blank + 1);
  uint32_t Base = 0, Adjust = 0;
  if (!Address8(Text, Base) || !Offset(Text, Offset0)) return false;
  if (!Text.empty() && (!Offset(Text, Adjust) || !Text.empty())) return false;
  Out.Module.assign(Name);
  Out.ImageBase = Base;
  return true;
}

}  // namespace

std::optional<ConsoleAddress> ConsoleAddressParse(std::string_view Line) {
  if (!Line.empty() && Line.back() == '\r') Line.remove_suffix(1);
  ConsoleAddress Out;
  uint32_t Frame = 0, Within = 0;
  std::string_view Rest = Line;
  if (Address8(Rest, Frame) && Rest.substr(0, 2) == ": " && (Rest.remove_prefix(2), true) &&
      Address8(Rest, Out.Address)) {
    Out.Frame = true;
    // The annotation follows a blank; the firmware leaves it empty when no image
    // holds the address.
    if (Rest.empty() || Rest == " ") return Out;
    if (Rest[0] != ' ') return std::nullopt;
    ConsoleAddress Named = Out;
    if (ModulePart(Rest.substr(1), Named, Within)) return Named;
    return Out;
  }
  // The register dump's first line: "CS  =     0x%04x EIP = 0x%08x  EC = 0x%08x".
  constexpr std::string_view DUMP = "CS  =     0x", EIP = " EIP = ";
  if (Line.substr(0, DUMP.size()) == DUMP && Line.size() >= DUMP.size() + 4 + EIP.size() + 10 &&
      Line.substr(DUMP.size() + 4, EIP.size()) == EIP) {
    Rest = Line.substr(DUMP.size() + 4 + EIP.size());
    if (Address8(Rest, Out.Address)) return Out;
    return std::nullopt;
  }
  if (!ModulePart(Line, Out, Within)) return std::nullopt;
  Out.Address = Out.ImageBase + Within;
  return Out;
}

}  // namespace peihost
