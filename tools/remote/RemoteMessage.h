// The host's side of the remote debug protocol's packets: a request's bytes as
// they go on the line (the 50-byte header the agent expects, the command's data,
// stuffing and the frame's start and end bytes), and a frame from the agent read
// back into its header fields and data.
//
// The 42 frame-header bytes copy an Ethernet, IPv4 and UDP header so that a frame
// could be forwarded to a debugger that speaks UDP. The agent reads only the IPv4
// source address (where replies go) and, at connect, the port fields of the data;
// the rest the host fills as a real datagram would have it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "RemotePacket.h"
#include "tools/base/Bytes.h"

namespace peihost {

// Who the host says it is in every request.
struct RemoteAddressing {
  uint32_t HostAddress = 0x0A000202;   // 10.0.2.2, in the usual order (first octet high)
  uint32_t AgentAddress = 0x0A00020F;  // 10.0.2.15
  uint16_t ReplyPort = 41140;          // where the agent's replies are addressed
  uint16_t NotifyPort = 41141;         // and its exception notifications
};

// The frame as it travels: FRAME_START, the body with every special byte stuffed,
// FRAME_END.
std::string RemoteFrameEncode(const Bytes &Body);

// The body of a request: the frame header, the command header (PacketLength 8 +
// the data's size) and the data.
Bytes RemoteRequestBody(const RemoteAddressing &Addressing, uint8_t CommandCode, uint8_t Sequence,
                        const Bytes &Data, uint32_t HeaderExtra = 0);

struct RemoteMessage {
  REMOTE_PACKET_HEADER Header{};
  Bytes Data;  // what follows the 50 header bytes: PacketLength - 8 bytes

  uint8_t Command() const { return Header.CommandCode & REMOTE_COMMAND_MASK; }
  bool IsReply() const { return (Header.CommandCode & REMOTE_REPLY_BIT) != 0; }
  uint8_t Sequence() const { return Header.SequenceNumber; }
  // The first data word, where the reply carries a status; nullopt when the data
  // is shorter.
  std::optional<uint32_t> Status() const;
};

// A frame's unstuffed body as the agent sent it. Nullopt, with Why filled, for a
// body shorter than the header or whose PacketLength disagrees with its size.
std::optional<RemoteMessage> RemoteMessageParse(const Bytes &Body, std::string *Why = nullptr);

// The words of a command number, for messages ("ReadMemory", "command 5").
std::string RemoteCommandName(uint8_t Command);
// The meaning of a status word ("refused: debug access is locked").
std::string RemoteStatusText(uint32_t Status);

}  // namespace peihost
