// Symbols in peihost debug: the machine's modules placed the first time a command
// needs them (from the image file, or from the flash read through the agent),
// names taken wherever an address is, addresses and stops said in words.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "tools/debug/DebugSession.h"

namespace peihost {

// The session's symbols with the machine's modules placed; null when the session
// has none, or when placing them failed (said once).
MachineSymbols *DebugSymbols(DebugSession &S);

// An address argument: a number, or a symbol of the machine's modules: Name or
// Module:Name, either with +Offset. A ToolError for a name no module has, or one
// that more than one has (each is named).
uint32_t DebugAddress(DebugSession &S, const std::string &Word, const char *What);

// Address in words, "DxeIplEntry (modules/DxeIpl/DxeIpl.cc:17)", or its number
// without symbols there. After: the address follows the instruction that matters
// (a return address, a trap's EIP), whose function and line are given.
std::string DebugPlace(DebugSession &S, uint32_t Address, bool After = false);
// The same place, nullopt without symbols there.
std::optional<SymbolPlace> DebugSymbolPlace(DebugSession &S, uint32_t Address, bool After = false);

}  // namespace peihost

namespace peihost {

// bt [N]: the stopped code's frames from the saved EBP chain, each address in
// words, at most N (20).
void DebugBacktrace(DebugSession &S, const std::vector<std::string> &Words);
// symbol WHAT: an address in words, or where a name lies.
void DebugSymbol(DebugSession &S, const std::vector<std::string> &Words);
// Console text with the host's words after each line that shows a module address,
// as term's screen has them; each such line's number (from 0) and place added to
// Places when given.
std::string DebugConsoleText(DebugSession &S, const std::string &Text,
                             std::vector<std::pair<size_t, SymbolPlace>> *Places = nullptr);

}  // namespace peihost
