/*
 * Run launches the machine's start-up on its own thread, then loops on the listener and serves one
 * GDB at a time on the calling thread, while TurningAway answers the others. The future Starting_
 * yields its machine once: TakeMachine hands it to the bridge, called either from Run's loop or
 * from AwaitMachine, which the bridge calls back while a GDB waits. Abandon consumes the same
 * future when the server ends first.
 */
#include "tools/gdb/GdbServer.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <thread>

namespace peihost {

namespace {

// Bounds each wait, so that the loops soon notice an ending, a finished start-up or a passed
// deadline.
constexpr int POLL_MS = 50;
// A GDB turned away gets this many replies, within this long, before it is let go.
constexpr int TURNED_AWAY_REPLIES = 2;
constexpr int TURNED_AWAY_MS = 3000;
constexpr const char *ANOTHER_GDB =
    "E.peihost gdb: another GDB is connected to this machine; detach it, or quit it, first";

// Answers a GDB that came while another is served, so that it says why it cannot
// go on: the agent holds one host, and the machine one debugger.
void TurnAway(int Socket) {
  GdbPacketReader Reader;
  int Replies = 0;
  const auto Deadline =
      std::chrono::steady_clock::now() + std::chrono::milliseconds(TURNED_AWAY_MS);
  // The count is checked between reads, so packets arriving together are each answered even past
  // the limit. A peer that stays silent is let go at the deadline.
  while (Replies < TURNED_AWAY_REPLIES && std::chrono::steady_clock::now() < Deadline) {
    pollfd Wait{Socket, POLLIN, 0};
    if (poll(&Wait, 1, POLL_MS) != 1) continue;
    char Buffer[4096];
    const ssize_t Got = read(Socket, Buffer, sizeof Buffer);
    if (Got <= 0) break;
    std::vector<GdbEvent> Events;
    Reader.Feed(std::string_view(Buffer, (size_t)Got), Events);
    for (const GdbEvent &Event : Events) {
      if (Event.Type != GdbEvent::PACKET) continue;
      const std::string Reply = "+" + GdbPacketEncode(ANOTHER_GDB);
      // MSG_NOSIGNAL keeps a peer that has already closed from raising SIGPIPE in the whole
      // process.
      send(Socket, Reply.data(), Reply.size(), MSG_NOSIGNAL);
      Replies++;
    }
  }
  close(Socket);
}

// For as long as it lives, the GDBs that connect are turned away.
class TurningAway {
 public:
  TurningAway(int Listener, const std::function<void(const std::string &)> &Note)
      : Thread_([this, Listener, Note] {
          while (!Done_) {
            pollfd Next{Listener, POLLIN, 0};
            if (poll(&Next, 1, POLL_MS) != 1) continue;
            const int Another = accept4(Listener, nullptr, nullptr, SOCK_CLOEXEC);
            if (Another < 0) continue;
            Note("another GDB connected while one is served: it was told so and let go");
            TurnAway(Another);
          }
        }) {}
  ~TurningAway() {
    // Done_ is looked at only between connections, so the join waits for a turn-away under way to
    // finish.
    Done_ = true;
    Thread_.join();
  }

 private:
  // Declared before Thread_, so that it is initialised before the thread starts reading it.
  std::atomic<bool> Done_{false};
  std::thread Thread_;
};

// valid() comes first because get() leaves the future without a state, and waiting on such a
// future is undefined. The zero wait only looks.
bool Ready(std::future<GdbMachine> &Starting) {
  return Starting.valid() &&
         Starting.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
}

}  // namespace

GdbServer::GdbServer(GdbServerSettings Settings) : Settings_(std::move(Settings)) {
  GdbBridgeSettings Bridge;
  Bridge.Note = Settings_.Note;
  Bridge.Ending = Settings_.Ending;
  // The callback holds this, so the server must stay at one address while the bridge lives.
  Bridge.AwaitMachine = [this](GdbConnection &Gdb) { return AwaitMachine(Gdb); };
  Bridge_ = std::make_unique<GdbBridge>(std::move(Bridge));
}

GdbServer::~GdbServer() {
  // The start-up's thread is finished before the listener and the members go.
  Abandon();
  close(Settings_.Listener);
}

void GdbServer::TakeMachine() {
  // get() rethrows the start-up's ToolError here, and so out of Run when its loop made the call.
  GdbMachine Machine = Starting_.get();
  Bridge_->MachineUp(*Machine.Agent, std::move(Machine.Settings));
}

// A start-up that cannot end well any more is cut short, and waited for: its
// thread reads the line the server's owner is about to close.
void GdbServer::Abandon() {
  if (!Starting_.valid()) return;
  Settings_.AbandonStart();
  // A start-up cut short may well fail, so its ToolError is dropped, as is a machine that came up
  // all the same.
  try {
    Starting_.get();
  } catch (const ToolError &) {
  }
}

// Needs a start-up not yet taken. GDB's connection is polled between waits, so a GDB that leaves
// ends the wait; false means no machine was handed over.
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
    // A signal may interrupt the poll; the loop then goes round and asks Ending again.
    if (Got < 0 && errno != EINTR) throw ToolError(std::string("poll: ") + std::strerror(errno));
    if (Got == 1) {
      const int Socket = accept4(Settings_.Listener, nullptr, nullptr, SOCK_CLOEXEC);
      if (Socket < 0) continue;
      int On = 1;
      // Sends small packets at once instead of holding them back to be combined.
      setsockopt(Socket, IPPROTO_TCP, TCP_NODELAY, &On, sizeof On);
      Settings_.Note("GDB connected");
      GdbConnection Gdb(Socket);
      GdbBridgeEnd Ended;
      {
        // The inner scope joins this thread before the loop polls again, so two threads never
        // accept on the listener at once.
        TurningAway Others(Settings_.Listener, Settings_.Note);
        Ended = Bridge_->Serve(Gdb);
      }
      switch (Ended) {
        case GdbBridgeEnd::KILLED:
          return GdbServerEnd::KILLED;
        case GdbBridgeEnd::MACHINE_GONE:
          return GdbServerEnd::RUN_ENDED;
        case GdbBridgeEnd::ENDING:
          // Goes back to the top of the loop, where Ending leads to Abandon and Leave.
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
    // Right after a connection Idle is given no time, so the next waiting GDB is looked for at
    // once.
    if (Bridge_->MachineKnown() && !Bridge_->Idle(Milliseconds(Got == 1 ? 0 : POLL_MS)))
      return GdbServerEnd::RUN_ENDED;
  }
}

}  // namespace peihost
