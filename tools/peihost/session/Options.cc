#include "tools/peihost/session/Options.h"

#include "tools/base/ToolError.h"

namespace peihost {

const std::string &Options::Need(const std::string &Name) const {
  auto Found = Values.find(Name);
  if (Found == Values.end()) throw ToolError("--" + Name + " is required");
  return Found->second;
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
