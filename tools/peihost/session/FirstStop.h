// The line term prints of its own at the console's first stop of a session: why
// the agent stopped, read from the stop's exception line and the back-trace's
// symbols, that go resumes, and the key that lists the console's commands.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tools/symbols/SymbolPlace.h"

namespace peihost {

// The stop as the console reported it.
struct ConsoleStop {
  std::optional<uint32_t> Vector;  // from "Exception N occurred"; none when no report came
  std::vector<std::optional<SymbolPlace>> Frames;  // the back-trace, the stopped code first
};

// The vector of an "Exception N occurred" line; nullopt for any other line.
std::optional<uint32_t> ConsoleExceptionLine(std::string_view Line);

// The words, without term's brackets.
std::string FirstStopWords(const ConsoleStop &Stop);

}  // namespace peihost
