// What is in a flash image or a volume, as text for a person: every volume, its
// files, their sections, dependency expressions in words and the images' base,
// entry and module name. The input is outside data: every read is bounded, and
// what is malformed is reported where it is found ("! ..." lines), never trusted.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "tools/image/depex/KnownGuids.h"

namespace peihost {

// Addresses assume the bytes end at 4 GiB, as a flash image does, unless Base gives
// the address of the first byte.
std::string InspectImage(const uint8_t *Data, size_t Size, const GuidNames &Names = GuidNames(),
                         std::optional<uint64_t> Base = std::nullopt);

}  // namespace peihost
