#include "tools/peihost/session/Options.h"

#include "tools/base/ToolError.h"

namespace peihost {

const std::string &Options::Need(const std::string &Name) const {
  auto Found = Values.find(Name);
  if (Found == Values.end()) throw UsageError("--" + Name + " is required");
  return Found->second;
}

void Options::AtMostOperands(size_t Count) const {
  if (Operands.size() > Count) throw UsageError("unexpected '" + Operands[Count] + "'");
}

unsigned Options::WholeSeconds(const std::string &Name, unsigned Otherwise) const {
  constexpr unsigned long DAY = 86400;
  auto Found = Values.find(Name);
  if (Found == Values.end()) return Otherwise;
  const std::string &Text = Found->second;
  if (Text.empty() || Text.size() > 6 ||
      Text.find_first_not_of("0123456789") != std::string::npos || std::stoul(Text) > DAY)
    throw UsageError("--" + Name + " '" + Text + "' is not a whole number of seconds up to a day");
  return (unsigned)std::stoul(Text);
}

const char OPTION_BAUD[] = "baud";
const char OPTION_BAUD_HELP[] =
    "--baud N: the serial line no faster than a board's at N baud, 8N1 (ten bits a\n"
    "        byte) both ways: a serial device is set to N, QEMU's socket is paced";

unsigned OptionsBaud(const Options &Given) {
  constexpr unsigned long SLOWEST = 10, FASTEST = 10000000;
  auto Found = Given.Values.find(OPTION_BAUD);
  if (Found == Given.Values.end()) return 0;
  const std::string &Text = Found->second;
  if (Text.empty() || Text.size() > 8 ||
      Text.find_first_not_of("0123456789") != std::string::npos || std::stoul(Text) < SLOWEST ||
      std::stoul(Text) > FASTEST)
    throw UsageError("--baud '" + Text + "' is not a rate from 10 to 10000000 baud");
  return (unsigned)std::stoul(Text);
}

Options OptionsParse(const std::vector<std::string> &Words, const std::set<std::string> &ValueNames,
                     const std::set<std::string> &FlagNames) {
  Options Parsed;
  for (size_t I = 0; I < Words.size(); I++) {
    const std::string &Word = Words[I];
    if (Word.rfind("--", 0) != 0 || Word == "--") {
      Parsed.Operands.push_back(Word);
      continue;
    }
    std::string Name = Word.substr(2);
    if (Parsed.Has(Name) || Parsed.Flags.count(Name)) throw UsageError(Word + " is given twice");
    if (FlagNames.count(Name)) {
      Parsed.Flags.insert(Name);
    } else if (ValueNames.count(Name)) {
      if (I + 1 >= Words.size()) throw UsageError(Word + " needs a value");
      Parsed.Values[Name] = Words[++I];
    } else {
      throw UsageError("unknown option " + Word);
    }
  }
  return Parsed;
}

}  // namespace peihost
