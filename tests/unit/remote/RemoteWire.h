// The host's side of the line for the remote protocol's tests, written here from
// the wire format alone so that it checks the agent rather than mirrors it: a
// request's bytes as a host puts them on the line, and the line split back into
// the agent's frames and what lay outside them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "RemotePacket.h"

namespace remote_test {

using Bytes = std::vector<uint8_t>;

constexpr uint32_t HOST_ADDRESS = 0x0202000A;  // 10.0.2.2 as it lies in memory
constexpr uint8_t HOST_REPLY_PORT[2] = {0xA0, 0xB4};
constexpr uint8_t HOST_NOTIFY_PORT[2] = {0xA0, 0xB5};

// Little-endian fields, appended in order.
struct Data {
  Bytes B;
  Data &U8(uint8_t Value);
  Data &U16(uint16_t Value);
  Data &U32(uint32_t Value);
  Data &U64(uint64_t Value);
  Data &Raw(const Bytes &Value);
  Data &Text(const std::string &Value);  // the characters, no NUL
  operator Bytes() const { return B; }
};

struct Request {
  uint8_t Command = REMOTE_GET_VERSION;
  uint8_t Sequence = 0x21;
  Bytes Data;
  int PacketLength = -1;  // -1: 8 + the data's size
  uint32_t IpSource = HOST_ADDRESS;
  uint32_t HeaderExtra = 0x44332211;
  uint8_t Fill = 0x5C;  // the copied Ethernet, IPv4 and UDP bytes the agent keeps
};

// The 50 header bytes and the data, unstuffed.
Bytes RequestBody(const Request &R);
// Each special byte as FRAME_ESCAPE and its complement.
std::string Stuffed(const Bytes &Body);
// FRAME_START, the stuffed body, FRAME_END.
std::string Framed(const Request &R);
std::string Framed(const Bytes &Body);

struct Packet {
  REMOTE_PACKET_HEADER Header{};
  Bytes Data;
  uint32_t Word(size_t Index) const;   // the u32 at Data[4 * Index]
  uint64_t Quad(size_t Offset) const;  // the u64 at Data[Offset]
  std::string Text(size_t Offset, size_t Length) const;
};

struct Line {
  std::vector<Packet> Packets;  // every frame, unstuffed
  std::string Text;             // the bytes outside frames
  bool Unfinished = false;      // a frame had no end byte
};
Line SplitLine(const std::string &Bytes);

// Bytes that are not printable as \xNN, for failure messages.
std::string Visible(const std::string &Bytes);

}  // namespace remote_test
