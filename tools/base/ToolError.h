// Every failure of the host library is a ToolError whose text is meant for the
// person who ran the tool: it names the file, module or line that is at fault.
#pragma once

#include <stdexcept>
#include <string>

namespace peihost {

struct ToolError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// The words a tool was given are wrong: an unknown command or option, a missing or
// malformed argument. The tool names the problem in one line and exits 2 (1 is for
// failures it finds).
struct UsageError : ToolError {
  using ToolError::ToolError;
};

}  // namespace peihost
