/*
 * Builds request packets and reads the agent's frames back, working only on byte buffers and
 * keeping no state between calls. On the way out, RemoteRequestBody lays the header and data down
 * as one body, and RemoteFrameEncode then stuffs that body for the line. On the way in,
 * RemoteMessageParse takes a body whose stuffing is already undone and checks its lengths before
 * any field is used. The two text functions at the end turn command and status numbers into words
 * for messages.
 */
#include "tools/remote/RemoteMessage.h"

#include <cstring>

namespace peihost {

namespace {

// Version 4 in the high half, and in the low half a header length of five 32-bit words: the 20
// bytes of IPV4_HEADER_BYTES, so no options.
constexpr uint8_t IPV4_VERSION_LENGTH = 0x45;
constexpr uint8_t IPV4_PROTOCOL_UDP = 17;
constexpr uint8_t IPV4_TIME_TO_LIVE = 64;
constexpr uint32_t IPV4_HEADER_BYTES = 20;
constexpr uint32_t UDP_HEADER_BYTES = 8;

void PutBig16(uint8_t *At, uint16_t Value) {
  At[0] = (uint8_t)(Value >> 8);
  At[1] = (uint8_t)Value;
}
void PutBig32(uint8_t *At, uint32_t Value) {
  PutBig16(At, (uint16_t)(Value >> 16));
  PutBig16(At + 2, (uint16_t)Value);
}

// The IPv4 header checksum over the 20 bytes at Ip, with its own field as zero.
uint16_t Ipv4Checksum(const uint8_t *Ip) {
  uint32_t Sum = 0;
  // Bytes 10 and 11 are the checksum field; skipping them counts it as zero whatever it holds. The
  // carries are folded in a loop because one fold can carry again: 0x2FFFE gives 0x10000, which
  // then gives 1.
  for (uint32_t At = 0; At < IPV4_HEADER_BYTES; At += 2)
    if (At != 10) Sum += (uint32_t)(Ip[At] << 8 | Ip[At + 1]);
  while (Sum >> 16) Sum = (Sum & 0xFFFF) + (Sum >> 16);
  return (uint16_t)~Sum;
}

}  // namespace

std::string RemoteFrameEncode(const Bytes &Body) {
  std::string Wire;
  Wire.reserve(Body.size() + Body.size() / 8 + 2);
  Wire.push_back((char)FRAME_START);
  for (uint8_t Byte : Body) {
    // An escaped byte travels as its complement, so 0x7D would go as 0x82. The complement is
    // computed as an int, and the cast to uint8_t cuts it back to one byte.
    if (FrameByteNeedsEscape(Byte)) {
      Wire.push_back((char)FRAME_ESCAPE);
      Wire.push_back((char)(uint8_t)~Byte);
    } else {
      Wire.push_back((char)Byte);
    }
  }
  Wire.push_back((char)FRAME_END);
  return Wire;
}

// The length fields hold 16 bits and the IP length counts 36 bytes beyond Data, so Data may have
// at most 65499 bytes. With 12 data bytes PacketLength is 20, the UDP length 28 and the IP length
// 48.
Bytes RemoteRequestBody(const RemoteAddressing &Addressing, uint8_t CommandCode, uint8_t Sequence,
                        const Bytes &Data, uint32_t HeaderExtra) {
  REMOTE_PACKET_HEADER Header{};
  // Locally administered MAC addresses: the agent's, then the host's.
  const uint8_t Macs[12] = {0x02, 0, 0, 0, 0, 0x0F, 0x02, 0, 0, 0, 0, 0x02};
  std::memcpy(Header.EthernetAddresses, Macs, sizeof Macs);
  PutBig16(Header.EtherType, 0x0800);
  Header.IpVersionLength = IPV4_VERSION_LENGTH;
  const uint16_t PacketLength = (uint16_t)(REMOTE_COMMAND_HEADER_BYTES + Data.size());
  // Type of service, total length, identification, fragment, time to live.
  PutBig16(Header.IpServiceToTtl + 1,
           (uint16_t)(IPV4_HEADER_BYTES + UDP_HEADER_BYTES + PacketLength));
  // The identification follows the sequence number, so a retry under a new number is also a new
  // datagram.
  PutBig16(Header.IpServiceToTtl + 3, Sequence);
  Header.IpServiceToTtl[7] = IPV4_TIME_TO_LIVE;
  Header.IpProtocol = IPV4_PROTOCOL_UDP;
  PutBig32(reinterpret_cast<uint8_t *>(&Header.IpSource), Addressing.HostAddress);
  PutBig32(reinterpret_cast<uint8_t *>(&Header.IpDestination), Addressing.AgentAddress);
  // Comes after every other IP field is in place, since the sum runs from the version byte to the
  // end of the destination address.
  PutBig16(Header.IpChecksum, Ipv4Checksum(&Header.IpVersionLength));
  PutBig16(Header.UdpSourcePort, Addressing.ReplyPort);
  PutBig16(Header.UdpDestinationPort, REMOTE_AGENT_UDP_PORT);
  PutBig16(Header.UdpLength, (uint16_t)(UDP_HEADER_BYTES + PacketLength));
  Header.CommandCode = CommandCode;
  Header.SequenceNumber = Sequence;
  // Stored in the host's own byte order, unlike the lengths above, which are most significant byte
  // first.
  Header.PacketLength = PacketLength;
  Header.HeaderExtra = HeaderExtra;
  Bytes Body;
  BytesAppendRecord(Body, Header);
  Body.insert(Body.end(), Data.begin(), Data.end());
  return Body;
}

// Gives the first word of any long enough reply, whether or not that command's reply starts with a
// status; the caller has to know which do.
std::optional<uint32_t> RemoteMessage::Status() const {
  if (Data.size() < 4) return std::nullopt;
  return BytesGet32(Data.data());
}

std::optional<RemoteMessage> RemoteMessageParse(const Bytes &Body, std::string *Why) {
  auto Fail = [&](std::string Text) -> std::optional<RemoteMessage> {
    if (Why) *Why = std::move(Text);
    return std::nullopt;
  };
  if (Body.size() < sizeof(REMOTE_PACKET_HEADER))
    return Fail("a frame of " + std::to_string(Body.size()) + " bytes, shorter than a header");
  RemoteMessage Message;
  std::memcpy(&Message.Header, Body.data(), sizeof Message.Header);
  const size_t Length = Message.Header.PacketLength;
  // The subtraction cannot wrap, because the size check above has already passed. A 54-byte body
  // must say PacketLength 12: 8 header bytes and 4 of data.
  if (Length < REMOTE_COMMAND_HEADER_BYTES || Length != Body.size() - REMOTE_FRAME_HEADER_BYTES)
    return Fail("a frame of " + std::to_string(Body.size()) + " bytes whose PacketLength is " +
                std::to_string(Length));
  Message.Data.assign(Body.begin() + sizeof(REMOTE_PACKET_HEADER), Body.end());
  return Message;
}

std::string RemoteCommandName(uint8_t Command) {
  static const char *const Names[REMOTE_COMMAND_COUNT] = {
      "Connect",      "Detach",        "GetTargetInfo", "GetVersion",       nullptr,
      nullptr,        nullptr,         "ReadRegisters", "WriteRegisters",   nullptr,
      nullptr,        nullptr,         "Continue",      "NotifyException",  nullptr,
      nullptr,        nullptr,         nullptr,         "SetReplyPort",     "Reset",
      "ReadMemory",   "WriteMemory",   "SetBreakpoint", "RemoveBreakpoint", "GetName",
      "ReadMemoryEx", "WriteMemoryEx", "ReadPort",      "WritePort",        "ReadMsr",
      "WriteMsr",     "TextRequest"};
  // Numbers with a null entry, such as 4, fall through to the numeric form, as do those past the
  // table.
  if (Command < REMOTE_COMMAND_COUNT && Names[Command]) return Names[Command];
  return "command " + std::to_string(Command);
}

std::string RemoteStatusText(uint32_t Status) {
  switch (Status) {
    case REMOTE_STATUS_DONE:
      return "done";
    case REMOTE_STATUS_COUNT_TOO_LARGE:
      return "count above 1024";
    case REMOTE_STATUS_UNSUPPORTED:
      return "unsupported register group or access size";
    case REMOTE_STATUS_REFUSED:
      return "refused: debug access is locked on this machine";
    case REMOTE_STATUS_BREAKPOINT_NOT_SET:
      return "breakpoint not set (no free slot, or refused)";
    case REMOTE_STATUS_BREAKPOINT_NOT_FOUND:
      return "breakpoint not found (or refused)";
  }
  return "status " + std::to_string(Status);
}

}  // namespace peihost
