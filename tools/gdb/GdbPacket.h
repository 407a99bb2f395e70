// GDB's remote serial protocol on the bridge's socket: packets "$payload#cs",
// the acknowledgements '+' and '-', and the interrupt byte 0x03. The reader takes
// what GDB sends in any pieces; a packet whose checksum is wrong is reported so
// that it can be refused with '-', and a packet longer than MAX_PACKET is given up.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace peihost {

struct GdbEvent {
  enum Kind { PACKET, ACK, NACK, INTERRUPT, BAD_PACKET };
  Kind Type = PACKET;
  std::string Payload;  // PACKET: as sent, escapes still in
};

class GdbPacketReader {
 public:
  // Room for the 0x800 bytes the bridge announces, escaped, with some to spare.
  static constexpr size_t MAX_PACKET = 0x2000;

  void Feed(std::string_view Received, std::vector<GdbEvent> &Out);

 private:
  enum State { IDLE, BODY, CHECKSUM_1, CHECKSUM_2 };
  State State_ = IDLE;
  std::string Body_;
  uint8_t Sum_ = 0;
  int Given_ = 0;  // the checksum's digits as read
  bool TooLong_ = false;
};

// "$" Payload "#" checksum, with '$', '#', '}' and '*' escaped.
std::string GdbPacketEncode(std::string_view Payload);
// The binary data of an X packet (or a qXfer answer): '}' escapes the next byte XOR 0x20.
std::string GdbBinaryUnescape(std::string_view Data);
// Hex text and its bytes; false for a character that is no hex digit or an odd count.
std::string GdbHexEncode(const uint8_t *Data, size_t Size);
bool GdbHexDecode(std::string_view Hex, std::vector<uint8_t> &Out);
// A hexadecimal number as GDB writes addresses and lengths; false for anything else.
bool GdbHexNumber(std::string_view Text, uint64_t &Value);

}  // namespace peihost
