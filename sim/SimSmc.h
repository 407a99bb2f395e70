// The system management controller at 0x300 (data) and 0x304 (status/command),
// as a test sets it up and reads what the firmware asked of it.
#pragma once

#include <cstdint>
#include <map>
#include <vector>

namespace sim {

struct SmcController {
  // Absent unless SmcPresent (q35 has none); the board then also tells the
  // firmware it has none, so the firmware's SMC operations fail without reaching
  // the ports (a controller that does not answer is SmcStatusOverride, with
  // SmcPresent set). Keys hold their data bytes, type
  // (four characters, the first in bits 31:24) and attributes; the key value is
  // the four characters with the first in bits 31:24, as the firmware sends it.
  struct SmcKey {
    std::vector<uint8_t> Data;
    uint32_t Type = 0;
    uint8_t Attributes = 0;
  };
  bool SmcPresent = false;
  std::map<uint32_t, SmcKey> SmcKeys;
  // Makes the SMC present with the keys this firmware uses: STDK (two zero bytes:
  // nothing stored), NACK, the early set-up's key and the two serial route keys
  // (one byte each, 0), under their unscrambled names.
  void SmcInstallPlatformKeys();
  std::vector<uint8_t> SmcCommands;  // every command byte written to 0x304
  int SmcStatusOverride = -1;        // when not negative, what 0x304 reads (a stuck SMC)
};

}  // namespace sim
