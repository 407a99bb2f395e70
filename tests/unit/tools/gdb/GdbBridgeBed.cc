#include "GdbBridgeBed.h"

#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <thread>

namespace peihost {

namespace {

RemoteClientSettings ClientSettings() {
  RemoteClientSettings Settings;
  // The in-process agent answers as the request is written: a reply that is not
  // there at once never comes.
  Settings.ReplyTimeout = Milliseconds(50);
  return Settings;
}

int HexDigit(char C) {
  if (C >= '0' && C <= '9') return C - '0';
  if (C >= 'a' && C <= 'f') return C - 'a' + 10;
  return -1;  // the bridge writes lower-case checksums
}

}  // namespace

void WatchedLine::Write(std::string_view Bytes) {
  for (size_t Start = Bytes.find((char)FRAME_START); Start != std::string_view::npos;
       Start = Bytes.find((char)FRAME_START, Start + 1)) {
    peihost::Bytes Body;
    size_t At = Start + 1;
    for (; At < Bytes.size() && (uint8_t)Bytes[At] != FRAME_END; At++) {
      uint8_t Byte = (uint8_t)Bytes[At];
      if (Byte == FRAME_ESCAPE && At + 1 < Bytes.size()) Byte = (uint8_t) ~(uint8_t)Bytes[++At];
      Body.push_back(Byte);
    }
    std::optional<RemoteMessage> Request = RemoteMessageParse(Body);
    if (At < Bytes.size() && Request)
      Requests.push_back(std::move(*Request));
    else
      Unparsed++;
  }
  Line_.Write(Bytes);
}

GdbBridgeSettings GdbBridgeBed::DefaultSettings() {
  GdbBridgeSettings Settings;
  Settings.Flash = {{0xFFFC0000, 0x40000}};
  Settings.Libraries = {{"/build/modules/PeiCore.elf", 0xFFFD0000, 0xFFFD0240},
                        {"/build/modules/Board \"q35\" & <more>.elf", 0xFFFE0000, 0xFFFE0240}};
  return Settings;
}

GdbBridgeBed::GdbBridgeBed(bool Locked, GdbBridgeSettings BridgeSettings)
    : Client(Line, ClientSettings()), Settings(std::move(BridgeSettings)) {
  Agent.With([&](FakeMachine &M) {
    M.DebugAccessAllowed = !Locked;
    M.Registers = {0x11, 0x22, 0x33,       0x44, 0x55, 0x66, 0x8FF0, 0x8FE0,
                   0x18, 0x46, 0xFFFD1234, 0x10, 0x18, 0x18, 0x18,   0x18};
    M.Backing = [](uint32_t Address) { return (uint8_t)(Address * 7 + (Address >> 8)); };
    return 0;
  });
  // As peihost gdb does: the console's prompt first (a terminal answered its
  // identify query), then connect.
  Client.WaitPrompt(Milliseconds(1000), Milliseconds(1000));
  Client.Connect();
  Settings.Locked = Locked;
  Settings.Note = [this](const std::string &Note) { Notes.push_back(Note); };
  Settings.Ending = [this] { return SessionOver && SessionOver(); };
}

GdbBridgeRun GdbBridgeBed::Run(const std::string &FromGdb) {
  int Ends[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, Ends) != 0) std::abort();
  GdbBridgeRun Result;
  // GDB's side reads everything until the bridge's end closes, so that no reply
  // waits on a full socket. It stays open, as GDB's does: the session ends once
  // everything was written and the bridge waits for more with every reply out.
  std::atomic<bool> Written{false};
  std::thread Gdb([&] {
    for (size_t Put = 0; Put < FromGdb.size();) {
      const ssize_t Sent = send(Ends[0], FromGdb.data() + Put, FromGdb.size() - Put, MSG_NOSIGNAL);
      if (Sent <= 0) break;
      Put += (size_t)Sent;
    }
    Written = true;
    char Buffer[8192];
    for (ssize_t Got; (Got = read(Ends[0], Buffer, sizeof Buffer)) > 0;)
      Result.Sent.append(Buffer, (size_t)Got);
  });
  try {
    GdbConnection Connection(Ends[1]);  // closes its end when the session is over
    SessionOver = [&] { return Written && !Connection.Working(); };
    if (!Bridge) Bridge = std::make_unique<GdbBridge>(Client, Settings);
    Result.End = Bridge->Serve(Connection);
    SessionOver = nullptr;
  } catch (const std::exception &Error) {
    Result.Escaped = Error.what();
  }
  Gdb.join();
  close(Ends[0]);
  return Result;
}

std::optional<std::vector<std::string>> GdbReplies(const std::string &Sent, std::string *Why) {
  auto Fail = [&](const std::string &Text) -> std::optional<std::vector<std::string>> {
    if (Why) *Why = Text;
    return std::nullopt;
  };
  std::vector<std::string> Packets;
  for (size_t At = 0; At < Sent.size();) {
    if (Sent[At] == '+' || Sent[At] == '-') {
      At++;
      continue;
    }
    if (Sent[At] != '$') return Fail("a byte outside a packet at " + std::to_string(At));
    const size_t End = Sent.find('#', At);
    if (End == std::string::npos || End + 3 > Sent.size())
      return Fail("a packet without its checksum at " + std::to_string(At));
    const std::string Payload = Sent.substr(At + 1, End - At - 1);
    if (Payload.find('$') != std::string::npos) return Fail("a '$' inside a packet");
    uint8_t Sum = 0;
    for (char C : Payload) Sum = (uint8_t)(Sum + (uint8_t)C);
    const int High = HexDigit(Sent[End + 1]), Low = HexDigit(Sent[End + 2]);
    if (High < 0 || Low < 0 || (High << 4 | Low) != Sum)
      return Fail("a wrong checksum on packet " + std::to_string(Packets.size()));
    if (Payload.size() > GDB_BRIDGE_PACKET_SIZE)
      return Fail("a packet of " + std::to_string(Payload.size()) +
                  " bytes: " + Payload.substr(0, 16));
    Packets.push_back(Payload);
    At = End + 3;
  }
  return Packets;
}

}  // namespace peihost
