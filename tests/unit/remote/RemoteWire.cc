/*
 * Turns requests into line bytes and line bytes back into packets. Data gathers the operands,
 * RequestBody puts the header before them, and Framed escapes the result and adds the start and
 * end bytes. SplitLine undoes this for the agent's output, and Word, Quad and Text then read from
 * a packet's data. Nothing is kept between calls.
 */
#include "tests/unit/remote/RemoteWire.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace remote_test {

Data &Data::U8(uint8_t Value) {
  B.push_back(Value);
  return *this;
}

// Low byte first, so 0x1234 becomes 34 12; the wider forms build on this and keep the order.
Data &Data::U16(uint16_t Value) { return U8((uint8_t)Value).U8((uint8_t)(Value >> 8)); }

Data &Data::U32(uint32_t Value) { return U16((uint16_t)Value).U16((uint16_t)(Value >> 16)); }

Data &Data::U64(uint64_t Value) { return U32((uint32_t)Value).U32((uint32_t)(Value >> 32)); }

Data &Data::Raw(const Bytes &Value) {
  B.insert(B.end(), Value.begin(), Value.end());
  return *this;
}

Data &Data::Text(const std::string &Value) {
  B.insert(B.end(), Value.begin(), Value.end());
  return *this;
}

Bytes RequestBody(const Request &R) {
  // Header bytes that no assignment below covers keep the request's Fill value.
  Bytes Body(sizeof(REMOTE_PACKET_HEADER), R.Fill);
  REMOTE_PACKET_HEADER Header;
  std::memcpy(&Header, Body.data(), sizeof(Header));
  Header.IpSource = R.IpSource;
  Header.CommandCode = R.Command;
  Header.SequenceNumber = R.Sequence;
  // A negative PacketLength asks for the true length; zero or more is sent as given, so a test can
  // announce a length that does not match its data.
  Header.PacketLength =
      (uint16_t)(R.PacketLength >= 0 ? R.PacketLength
                                     : REMOTE_COMMAND_HEADER_BYTES + R.Data.size());
  Header.HeaderExtra = R.HeaderExtra;
  std::memcpy(Body.data(), &Header, sizeof(Header));
  Body.insert(Body.end(), R.Data.begin(), R.Data.end());
  return Body;
}

std::string Stuffed(const Bytes &Body) {
  std::string Line;
  for (uint8_t Byte : Body) {
    // 0xFA goes out as FE 05 and 0xFE as FE 01. No complement of these four is itself one of them,
    // so a bare 0xFB can only be the end of a frame.
    if (Byte == 0xFA || Byte == 0xFB || Byte == 0x0A || Byte == 0xFE) {
      Line.push_back((char)0xFE);
      Line.push_back((char)(uint8_t)~Byte);
    } else {
      Line.push_back((char)Byte);
    }
  }
  return Line;
}

std::string Framed(const Bytes &Body) { return "\xFA" + Stuffed(Body) + "\xFB"; }

std::string Framed(const Request &R) { return Framed(RequestBody(R)); }

// Index counts words, so Word(1) needs 8 bytes of data. Missing data reads as 0, the same as a
// zero word, so the length has to be checked separately.
uint32_t Packet::Word(size_t Index) const {
  uint32_t Value = 0;
  if (Data.size() >= 4 * Index + 4) {
    std::memcpy(&Value, &Data[4 * Index], 4);
  }
  return Value;
}

// Unlike Word, this takes a byte offset: Quad(4) reads bytes 4 to 11, just past a status word.
uint64_t Packet::Quad(size_t Offset) const {
  uint64_t Value = 0;
  if (Data.size() >= Offset + 8) {
    std::memcpy(&Value, &Data[Offset], 8);
  }
  return Value;
}

std::string Packet::Text(size_t Offset, size_t Length) const {
  if (Data.size() < Offset + Length) {
    return "";
  }
  return std::string(Data.begin() + Offset, Data.begin() + Offset + Length);
}

Line SplitLine(const std::string &Bytes) {
  Line Result;
  size_t At = 0;
  while (At < Bytes.size()) {
    if ((uint8_t)Bytes[At] != 0xFA) {
      Result.Text.push_back(Bytes[At++]);
      continue;
    }
    // Qualified because the parameter Bytes hides the type of the same name.
    remote_test::Bytes Body;
    At++;
    bool Ended = false;
    // Without an end byte the frame takes the rest of the input, later start bytes included, and
    // is still returned as a packet.
    while (At < Bytes.size()) {
      uint8_t Byte = (uint8_t)Bytes[At++];
      if (Byte == 0xFB) {
        Ended = true;
        break;
      }
      if (Byte == 0xFE && At < Bytes.size()) {
        Byte = (uint8_t) ~(uint8_t)Bytes[At++];
      }
      Body.push_back(Byte);
    }
    Packet P;
    // The smaller size keeps a frame shorter than the header from being read past its end.
    std::memcpy(&P.Header, Body.data(), std::min(Body.size(), sizeof(P.Header)));
    if (Body.size() > sizeof(P.Header)) {
      P.Data.assign(Body.begin() + sizeof(P.Header), Body.end());
    }
    Result.Packets.push_back(P);
    Result.Unfinished |= !Ended;
  }
  return Result;
}

std::string Visible(const std::string &Bytes) {
  std::string Text;
  for (unsigned char Byte : Bytes) {
    // The backslash is escaped as well, as \x5C, so that a literal one cannot be mistaken for an
    // escape.
    if (Byte >= 0x20 && Byte < 0x7F && Byte != '\\') {
      Text.push_back((char)Byte);
    } else {
      char Escape[8];
      std::snprintf(Escape, sizeof(Escape), "\\x%02X", Byte);
      Text += Escape;
    }
  }
  return Text;
}

}  // namespace remote_test
