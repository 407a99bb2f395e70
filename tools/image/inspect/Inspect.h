// What is in a flash image or a volume, as text for a person: every volume, its
// files, their sections, dependency expressions in words and the images' base,
// entry and module name. The input is outside data: every read is bounded, and
// what is malformed is reported where it is found ("! ..." lines), never trusted.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tools/image/depex/KnownGuids.h"

namespace peihost {

// One line of the report: how deep it lies under the line before it (0 for the
// image and its volumes) and whether it marks a problem ("! ...").
struct InspectLine {
  int Depth = 0;
  std::string Text;
  bool Problem = false;
  // What the line says as JSON members for a script, "" for none:
  // "\"kind\":\"file\",\"guid\":\"...\",\"address\":4294705224,...".
  std::string Fields;
};

struct InspectReport {
  uint64_t Size = 0, Address = 0;  // of the input's bytes
  size_t Volumes = 0;
  std::vector<InspectLine> Lines;

  // No volume was found, or a line marks a problem.
  bool Faulty() const;
  size_t Problems() const;
  // The report as fv info prints it, problems marked "! ".
  std::string Text() const;
  // The same as one JSON object: the input's size and address, the volumes found,
  // every problem with the line it lies under, and the report's lines as a tree
  // ({"text", "problem", "items"}), where a volume, file, section, image or module
  // line also gives its facts as fields (its "kind" and numbers in decimal).
  std::string Json() const;
};

// Addresses assume the bytes end at 4 GiB, as a flash image does, unless Base gives
// the address of the first byte.
InspectReport InspectImageReport(const uint8_t *Data, size_t Size,
                                 const GuidNames &Names = GuidNames(),
                                 std::optional<uint64_t> Base = std::nullopt);
// The report's text.
std::string InspectImage(const uint8_t *Data, size_t Size, const GuidNames &Names = GuidNames(),
                         std::optional<uint64_t> Base = std::nullopt);

}  // namespace peihost
