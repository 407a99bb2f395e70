// Small pieces of GDB's packets that the bridge's sources share.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "tools/base/Bytes.h"
#include "tools/gdb/GdbPacket.h"

namespace peihost {

// Stop replies' signal numbers, as GDB numbers them.
constexpr const char *SIGNAL_INTERRUPT = "02";  // SIGINT
constexpr const char *SIGNAL_TRAP = "05";       // SIGTRAP
constexpr int SIGNAL_HANG_UP = 1;               // SIGHUP

// A 32-bit register or word as GDB's hex: target byte order.
inline std::string GdbHex32(uint32_t Value) {
  uint8_t Raw[4];
  BytesPut32(Raw, Value);
  return GdbHexEncode(Raw, 4);
}

// "addr,length" with both hexadecimal, the address within 32 bits.
inline bool GdbAddressLength(std::string_view Text, uint64_t &Address, uint64_t &Length) {
  const size_t Comma = Text.find(',');
  return Comma != std::string_view::npos && GdbHexNumber(Text.substr(0, Comma), Address) &&
         GdbHexNumber(Text.substr(Comma + 1), Length) && Address <= 0xFFFFFFFF;
}

}  // namespace peihost
