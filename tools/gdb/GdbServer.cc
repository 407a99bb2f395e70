#include "tools/gdb/GdbServer.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace peihost {

namespace {

constexpr int POLL_MS = 50;

bool Ready(std::future<GdbMachine> &Starting) {
  return Starting.valid() &&
         Starting.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
}

}  // namespace

GdbServer::GdbServer(GdbServerSettings Settings) : Settings_(std::move(Settings)) {
  GdbBridgeSettings Bridge;
  Bridge.Note = Settings_.Note;
  Bridge.Ending = Settings_.Ending;
  Bridge.AwaitMachine = [this](GdbConnection &Gdb) { return AwaitMachine(Gdb); };
  Bridge_ = std::make_unique<GdbBridge>(std::move(Bridge));
}

GdbServer::~GdbServer() {
  Abandon();
  close(Settings_.Listener);
}

void GdbServer::TakeMachine() {
  GdbMachine Machine = Starting_.get();
  Bridge_->MachineUp(*Machine.Agent, std::move(Machine.Settings));
}

// A start-up that cannot end well any more is cut short, and waited for: its
// thread reads the line the server's owner is about to close.
void GdbServer::Abandon() {
  if (!Starting_.valid()) return;
  Settings_.AbandonStart();
  try {
    Starting_.get();
  } catch (const ToolError &) {
  }
}

bool GdbServer::AwaitMachine(GdbConnection &Gdb) {
  while (Starting_.wait_for(std::chrono::milliseconds(POLL_MS)) != std::future_status::ready) {
    Gdb.Poll();
    if (Gdb.Closed() || Settings_.Ending()) return false;
  }
  TakeMachine();
  return true;
}

GdbServerEnd GdbServer::Run() {
  Starting_ = std::async(std::launch::async, Settings_.Start);
  while (true) {
    if (!Bridge_->MachineKnown() && Ready(Starting_)) TakeMachine();
    if (Settings_.Ending()) {
      Abandon();
      Bridge_->Leave();
      return GdbServerEnd::ENDING;
    }
    pollfd Wait{Settings_.Listener, POLLIN, 0};
    const int Got = poll(&Wait, 1, POLL_MS);
    if (Got < 0 && errno != EINTR) throw ToolError(std::string("poll: ") + std::strerror(errno));
    if (Got == 1) {
      const int Socket = accept4(Settings_.Listener, nullptr, nullptr, SOCK_CLOEXEC);
      if (Socket < 0) continue;
      int On = 1;
      setsockopt(Socket, IPPROTO_TCP, TCP_NODELAY, &On, sizeof On);
      Settings_.Note("GDB connected");
      GdbConnection Gdb(Socket);
      switch (Bridge_->Serve(Gdb)) {
        case GdbBridgeEnd::KILLED:
          return GdbServerEnd::KILLED;
        case GdbBridgeEnd::MACHINE_GONE:
          return GdbServerEnd::RUN_ENDED;
        case GdbBridgeEnd::ENDING:
          continue;  // told above
        case GdbBridgeEnd::DETACHED:
          Settings_.Note("GDB detached: the next GDB finds the machine where it left it");
          break;
        case GdbBridgeEnd::GDB_LEFT:
          Settings_.Note(
              "GDB left without detaching: its breakpoints and watchpoints are out of the slots" +
              std::string(Bridge_->Running() ? " at the machine's next stop" : "") +
              ", and the next GDB finds the machine where it left it");
          break;
      }
      if (Gdb.ResentDropped() != 0)
        Settings_.Note("GDB sent " + std::to_string(Gdb.ResentDropped()) +
                       " packets again when their acknowledgement came late; each was answered "
                       "once");
    }
    if (Bridge_->MachineKnown() && !Bridge_->Idle(Milliseconds(Got == 1 ? 0 : POLL_MS)))
      return GdbServerEnd::RUN_ENDED;
  }
}

}  // namespace peihost
