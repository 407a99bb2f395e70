/*
 * Translates between the byte stream of GDB's remote protocol and the bridge's packets. The reader
 * is a state machine whose state outlives a Feed, so a packet may arrive split at any byte. It
 * checks the sum but leaves escapes in the body; GdbBinaryUnescape undoes them for binary data.
 * Encoding does both, escaping and summing, and the hex helpers convert the text inside payloads.
 */
#include "tools/gdb/GdbPacket.h"

namespace peihost {

namespace {

constexpr char PACKET_START = '$';
constexpr char PACKET_END = '#';
constexpr char ESCAPE = '}';
constexpr char REPEAT = '*';
// An escaped byte travels as '}' and the byte with this bit flipped: '#' (0x23) becomes '}' and
// 0x03.
constexpr uint8_t ESCAPE_XOR = 0x20;
constexpr char INTERRUPT_BYTE = 0x03;

int HexDigit(char C) {
  if (C >= '0' && C <= '9') return C - '0';
  if (C >= 'a' && C <= 'f') return C - 'a' + 10;
  if (C >= 'A' && C <= 'F') return C - 'A' + 10;
  return -1;
}

}  // namespace

void GdbPacketReader::Feed(std::string_view Received, std::vector<GdbEvent> &Out) {
  for (char C : Received) {
    switch (State_) {
      case IDLE:
        if (C == PACKET_START) {
          State_ = BODY;
          Body_.clear();
          Sum_ = 0;
          TooLong_ = false;
        } else if (C == '+') {
          Out.push_back({GdbEvent::ACK, {}});
        } else if (C == '-') {
          Out.push_back({GdbEvent::NACK, {}});
        } else if (C == INTERRUPT_BYTE) {
          // Counts as an interrupt between packets; in a body the same byte is data.
          Out.push_back({GdbEvent::INTERRUPT, {}});
        }
        break;  // anything else between packets is noise
      case BODY:
        if (C == PACKET_END) {
          State_ = CHECKSUM_1;
        } else if (C == PACKET_START) {
          // A new start inside a packet: the earlier one was cut off.
          Out.push_back({GdbEvent::BAD_PACKET, {}});
          Body_.clear();
          Sum_ = 0;
          TooLong_ = false;
        } else {
          // The sum covers the bytes as sent, escapes included, modulo 256. An overlong packet is
          // still followed to its checksum, so that its tail is not taken for acknowledgements or
          // new packets.
          Sum_ = (uint8_t)(Sum_ + (uint8_t)C);
          if (Body_.size() < MAX_PACKET)
            Body_.push_back(C);
          else
            TooLong_ = true;
        }
        break;
      case CHECKSUM_1:
      case CHECKSUM_2: {
        const int Digit = HexDigit(C);
        // A bad digit makes Given_ -1, which no Sum_ equals, and the second digit cannot repair
        // it. For "9a" it goes from 0x90 to 0x9a.
        Given_ = State_ == CHECKSUM_1 ? (Digit < 0 ? -1 : Digit << 4)
                                      : (Given_ < 0 || Digit < 0 ? -1 : Given_ | Digit);
        if (State_ == CHECKSUM_1) {
          State_ = CHECKSUM_2;
          break;
        }
        State_ = IDLE;
        if (TooLong_ || Given_ != Sum_)
          Out.push_back({GdbEvent::BAD_PACKET, {}});
        else
          Out.push_back({GdbEvent::PACKET, std::move(Body_)});
        Body_.clear();
        break;
      }
    }
  }
}

std::string GdbPacketEncode(std::string_view Payload) {
  std::string Wire(1, PACKET_START);
  uint8_t Sum = 0;
  auto Put = [&](char C) {
    Wire.push_back(C);
    Sum = (uint8_t)(Sum + (uint8_t)C);
  };
  for (char C : Payload) {
    // A bare '*' would be read as run-length encoding, so it is escaped like the framing
    // characters.
    if (C == PACKET_START || C == PACKET_END || C == ESCAPE || C == REPEAT) {
      Put(ESCAPE);
      Put((char)((uint8_t)C ^ ESCAPE_XOR));
    } else {
      Put(C);
    }
  }
  static const char Digits[] = "0123456789abcdef";
  // The end mark and digits bypass Put, as the sum leaves them out: "OK" adds up to 0x9a and goes
  // out as "$OK#9a".
  Wire.push_back(PACKET_END);
  Wire.push_back(Digits[Sum >> 4]);
  Wire.push_back(Digits[Sum & 0xF]);
  return Wire;
}

std::string GdbBinaryUnescape(std::string_view Data) {
  std::string Out;
  Out.reserve(Data.size());
  for (size_t At = 0; At < Data.size(); At++) {
    // A lone '}' at the very end has nothing to escape and is kept as it is.
    if (Data[At] == ESCAPE && At + 1 < Data.size())
      Out.push_back((char)((uint8_t)Data[++At] ^ ESCAPE_XOR));
    else
      Out.push_back(Data[At]);
  }
  return Out;
}

std::string GdbHexEncode(const uint8_t *Data, size_t Size) {
  static const char Digits[] = "0123456789abcdef";
  std::string Hex;
  Hex.reserve(2 * Size);
  for (size_t At = 0; At < Size; At++) {
    Hex.push_back(Digits[Data[At] >> 4]);
    Hex.push_back(Digits[Data[At] & 0xF]);
  }
  return Hex;
}

// Appends to Out, and on a bad digit leaves there the bytes decoded before it. Empty text succeeds
// and adds nothing.
bool GdbHexDecode(std::string_view Hex, std::vector<uint8_t> &Out) {
  if (Hex.size() % 2) return false;
  for (size_t At = 0; At < Hex.size(); At += 2) {
    const int High = HexDigit(Hex[At]), Low = HexDigit(Hex[At + 1]);
    if (High < 0 || Low < 0) return false;
    Out.push_back((uint8_t)(High << 4 | Low));
  }
  return true;
}

bool GdbHexNumber(std::string_view Text, uint64_t &Value) {
  // Sixteen digits fill the 64 bits; one more would shift the first out.
  if (Text.empty() || Text.size() > 16) return false;
  Value = 0;
  for (char C : Text) {
    const int Digit = HexDigit(C);
    if (Digit < 0) return false;
    Value = Value << 4 | (uint64_t)Digit;
  }
  return true;
}

}  // namespace peihost
