/*
 * Turns a command's words into addresses and addresses into words. Symbol lookups here go through
 * DebugSymbols, which has the machine's modules placed on first need and keeps the outcome in the
 * session. A plain number needs no symbols, so it works in a session without them; a name throws
 * there, while DebugPlace falls back to the number.
 */
#include "tools/debug/DebugSymbols.h"

#include "tools/base/HexText.h"

namespace peihost {

namespace {

void Note(const std::string &Text) {
  std::fputs(("peihost debug: " + Text + "\n").c_str(), stderr);
}

}  // namespace

MachineSymbols *DebugSymbols(DebugSession &S) {
  if (!S.Symbols) return nullptr;
  if (!S.SymbolsPlaced) {
    // Set before the attempt, so that a failed placement is not tried again by the next command.
    S.SymbolsPlaced = true;
    try {
      const std::vector<std::string> Missing = S.PlaceSymbols(*S.Symbols);
      for (const std::string &Name : Missing)
        Note("no symbols for " + Name + ": " + Name + ".elf is not in " +
             S.Symbols->Sources().ModulesDir);
    } catch (const ToolError &Error) {
      Note(std::string("no symbols: the machine's modules could not be found: ") + Error.what());
      // Later calls return null at the first test, without a second note.
      S.Symbols = nullptr;
    }
  }
  return S.Symbols;
}

uint32_t DebugAddress(DebugSession &S, const std::string &Word, const char *What) {
  if (Word.empty()) throw UsageError(std::string(What) + " is empty");
  if (std::isdigit((unsigned char)Word[0])) {
    size_t Used = 0;
    uint64_t Value = 0;
    try {
      // Base 0 lets the prefix choose: 0x10 is 16, 010 is 8. Used must reach the word's end, so
      // 12zz is refused.
      Value = std::stoull(Word, &Used, 0);
    } catch (const std::exception &) {
      Used = 0;
    }
    if (Used != Word.size() || Value > 0xFFFFFFFF)
      throw UsageError(std::string(What) + " '" + Word + "' is not a 32-bit number");
    return (uint32_t)Value;
  }
  const size_t Plus = Word.find('+');
  const std::string Name = Word.substr(0, Plus);
  uint32_t Offset = 0;
  // The same rules read the offset: Name+0x10 adds 16, but Name+0x10+4 is refused, as the number
  // ends before the second plus.
  if (Plus != std::string::npos) Offset = DebugAddress(S, Word.substr(Plus + 1), "offset");
  MachineSymbols *Symbols = DebugSymbols(S);
  if (!Symbols) throw ToolError("'" + Name + "': this session has no symbols");
  const std::vector<SymbolMatch> Found = Symbols->Find(Name);
  if (Found.empty()) throw ToolError("no symbol '" + Name + "' in the machine's modules");
  if (Found.size() > 1) {
    std::string Modules;
    for (const SymbolMatch &Match : Found)
      Modules += (Modules.empty() ? "" : ", ") + Match.Module + ":" + Match.Name + " " +
                 HexText(Match.Address, 8);
    throw ToolError("'" + Name + "' is in more than one module; name one: " + Modules);
  }
  return Found[0].Address + Offset;
}

std::optional<SymbolPlace> DebugSymbolPlace(DebugSession &S, uint32_t Address, bool After) {
  MachineSymbols *Symbols = DebugSymbols(S);
  return Symbols ? Symbols->Describe(Address, After) : std::nullopt;
}

std::string DebugPlace(DebugSession &S, uint32_t Address, bool After) {
  const std::optional<SymbolPlace> Place = DebugSymbolPlace(S, Address, After);
  return Place ? SymbolPlaceText(*Place) : HexText(Address, 8);
}

}  // namespace peihost
