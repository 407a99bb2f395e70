// What the tests of the host library share: the fixture modules and a reader of
// built volumes that finds a file's section the way the core does.
#pragma once

#include <string>

#include "FirmwareVolume.h"
#include "tools/base/Bytes.h"

namespace peihost {

inline std::string FixturePath(const std::string &Module) {
  return std::string(TOOLS_FIXTURE_DIR) + "/" + Module;
}

// Offset of the data of the first section of Type in the file at FileOffset, or 0.
inline uint32_t SectionDataOffset(const Bytes &Volume, uint32_t FileOffset, uint8_t Type) {
  uint32_t Size = FfsSize24(&Volume.at(FileOffset + 0x14));
  for (uint32_t At = 24; At + 4 <= Size;) {
    const uint8_t *Section = &Volume.at(FileOffset + At);
    if (Section[3] == Type) return FileOffset + At + 4;
    uint32_t Length = FfsSize24(Section);
    if (Length < 4) return 0;
    At += (uint32_t)BytesAlignUp(Length, 4);
  }
  return 0;
}

}  // namespace peihost
