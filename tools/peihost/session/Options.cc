#include "tools/peihost/session/Options.h"

#include "tools/base/ToolError.h"

namespace peihost {

const std::string &Options::Need(const std::string &Name) const {
  auto Found = Values.find(Name);
  if (Found == Values.end()) throw ToolError("--" + Name + " is required");
  return Found->second;
}

const char OPTION_BAUD[] = "baud";
const char OPTION_BAUD_HELP[] =
    "--baud N: the serial line no faster than a board's at N baud, 8N1 (ten bits a\n"
    "        byte) both ways: a serial device is set to N, QEMU's socket is paced";

unsigned OptionsBaud(const Options &Given) {
  auto Found = Given.Values.find(OPTION_BAUD);
  if (Found == Given.Values.end()) return 0;
  size_t End = 0;
  unsigned long Baud = 0;
  try {
    Baud = std::stoul(Found->second, &End);
  } catch (const std::exception &) {
    End = 0;
  }
  if (End == 0 || End != Found->second.size() || Baud < 10 || Baud > 10000000)
    throw ToolError("--baud " + Found->second + ": a rate from 10 to 10000000 baud");
  return (unsigned)Baud;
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
    if (Parsed.Has(Name) || Parsed.Flags.count(Name)) throw ToolError(Word + " is given twice");
    if (FlagNames.count(Name)) {
      Parsed.Flags.insert(Name);
    } else if (ValueNames.count(Name)) {
      if (I + 1 >= Words.size()) throw ToolError(Word + " needs a value");
      Parsed.Values[Name] = Words[++I];
    } else {
      throw ToolError("unknown option " + Word);
    }
  }
  return Parsed;
}

}  // namespace peihost
