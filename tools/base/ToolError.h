// Every failure of the host library is a ToolError whose text is meant for the
// person who ran the tool: it names the file, module or line that is at fault.
#pragma once

#include <stdexcept>
#include <string>

namespace peihost {

struct ToolError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

}  // namespace peihost
