// The 50-byte header: received in place, and rewritten in place for the reply or
// the notification. Of the copied Ethernet, IPv4 and UDP fields the agent sets
// only those a forwarder needs to send the datagram back; the rest go out as the
// last request had them.
#include "agent/transport/SerialTransport.h"
#include "remote/PacketFraming.h"

namespace {

constexpr UINT8 ETHERTYPE_IPV4[2] = {0x08, 0x00};
constexpr UINT8 IPV4_VERSION_LENGTH = 0x45;  // version 4, five 32-bit words
constexpr UINT8 IPV4_PROTOCOL_UDP = 17;

// Port and length fields travel most significant byte first.
VOID StoreBigEndian(UINT8 Field[2], UINT16 Value) {
  Field[0] = (UINT8)(Value >> 8);
  Field[1] = (UINT8)Value;
}

}  // namespace

extern "C" {

BOOLEAN PacketReadHeader(REMOTE_STATE *State) {
  UINT8 *Bytes = reinterpret_cast<UINT8 *>(&State->Packet);
  PACKET_READER Reader = {};
  UINT32 Index = 0;
  while (Index < sizeof(REMOTE_PACKET_HEADER)) {
    if (PacketReadByte(&Reader, &Bytes[Index])) {
      Index++;
    } else if (Reader.StartSeen) {
      Reader.StartSeen = FALSE;
      Index = 0;
    } else {
      return FALSE;
    }
  }
  return TRUE;
}

VOID PacketSendHeader(REMOTE_STATE *State) {
  REMOTE_PACKET_HEADER &Packet = State->Packet;
  Packet.EtherType[0] = ETHERTYPE_IPV4[0];
  Packet.EtherType[1] = ETHERTYPE_IPV4[1];
  Packet.IpVersionLength = IPV4_VERSION_LENGTH;
  Packet.IpProtocol = IPV4_PROTOCOL_UDP;
  if ((Packet.CommandCode & REMOTE_COMMAND_MASK) == REMOTE_NOTIFY_EXCEPTION) {
    Packet.IpDestination = State->HostAddress;
    StoreBigEndian(Packet.UdpDestinationPort, State->NotifyPort);
  } else {
    Packet.IpDestination = Packet.IpSource;
    StoreBigEndian(Packet.UdpDestinationPort, State->ReplyPort);
  }
  Packet.IpSource = 0;
  StoreBigEndian(Packet.UdpSourcePort, REMOTE_AGENT_UDP_PORT);
  StoreBigEndian(Packet.UdpLength, (UINT16)(Packet.PacketLength + 8));
  Packet.UdpChecksum[0] = 0;
  Packet.UdpChecksum[1] = 0;

  State->ReplyOpen = 1;
  SerialPortWriteByte(FRAME_START);
  const UINT8 *Bytes = reinterpret_cast<const UINT8 *>(&Packet);
  for (UINT32 Index = 0; Index < sizeof(REMOTE_PACKET_HEADER); Index++) {
    PacketWriteByte(Bytes[Index]);
  }
}

VOID PacketSendEnd(REMOTE_STATE *State) {
  SerialPortWriteByte(FRAME_END);
  State->ReplyOpen = 0;
}

UINT8 RemoteReplyOpen(const REMOTE_STATE *State) { return State->ReplyOpen; }

}  // extern "C"
