// What the host-tool fuzz targets share: a failure of the host library must be a
// ToolError whose text names the file or layout at fault; anything else (another
// exception escaping, a message without its origin) is a finding.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>

#include "tools/base/ToolError.h"

namespace fuzz {

inline void ExpectNamed(const peihost::ToolError &Error, const std::string &Origin) {
  if (std::string(Error.what()).rfind(Origin, 0) != 0) {
    std::fprintf(stderr, "error not named after %s: %s\n", Origin.c_str(), Error.what());
    std::abort();
  }
}

inline void Check(bool Holds, const char *What) {
  if (!Holds) {
    std::fprintf(stderr, "check failed: %s\n", What);
    std::abort();
  }
}

}  // namespace fuzz
