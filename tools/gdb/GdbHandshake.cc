// What GDB asks that the bridge answers without the machine: its features, the
// target description, the one thread, and the empty reply for what it does not
// serve. A GDB that connects while the machine still boots goes through its
// handshake at once; the first request that needs the machine (GDB's "?") waits
// for it.
#include "tools/base/HexText.h"
#include "tools/gdb/GdbBridge.h"

namespace peihost {

namespace {

// The requests that read or change the machine, or name its modules.
bool NeedsMachine(const std::string &Packet) {
  if (Packet.empty()) return false;
  switch (Packet[0]) {
    case '?':
    case 'g':
    case 'G':
    case 'p':
    case 'P':
    case 'm':
    case 'M':
    case 'X':
    case 'c':
    case 's':
    case 'Z':
    case 'z':
    case 'D':
    case 'k':
      return true;
  }
  for (const char *Prefix : {"vCont;", "vKill", "qXfer:memory-map:", "qXfer:libraries:",
                             "qXfer:exec-file:", "qOffsets", "qRcmd,"})
    if (Packet.rfind(Prefix, 0) == 0) return true;
  return false;
}

}  // namespace

std::optional<std::string> GdbBridge::HandleAlone(const std::string &Packet) {
  if (NeedsMachine(Packet)) return std::nullopt;
  if (Packet.rfind("qSupported", 0) == 0) {
    HwBreak_ = Packet.find("hwbreak+") != std::string::npos;
    return "PacketSize=" + HexText(GDB_BRIDGE_PACKET_SIZE).substr(2) +
           ";QStartNoAckMode+;qXfer:features:read+;qXfer:memory-map:read+;"
           "qXfer:libraries:read+;qXfer:exec-file:read+;swbreak+;hwbreak+;vContSupported+";
  }
  // Continue, step and range step for the one thread, each with or without a
  // signal (which the machine has no use for).
  if (Packet == "vCont?") return "vCont;c;C;s;S;r";
  if (Packet == "QStartNoAckMode") return "OK";
  if (Packet.rfind("qXfer:features:", 0) == 0) return Transfer(std::string_view(Packet).substr(6));
  if (Packet == "qAttached") return "1";
  if (Packet == "qC") return "QC1";
  if (Packet == "qfThreadInfo") return "m1";
  if (Packet == "qsThreadInfo") return "l";
  if (Packet.rfind("qSymbol", 0) == 0) return "OK";
  if (!Packet.empty() && (Packet[0] == 'H' || Packet[0] == 'T')) return "OK";
  return "";
}

}  // namespace peihost
