// peihost gdb's server: the listening socket, one GDB after another on it, and the
// machine coming up meanwhile. The machine's start-up (QEMU's boot to the agent's
// console, the modules found in its flash) runs on a thread of its own from the
// start, so a GDB that connects at any moment is answered at once and kept
// waiting, for what needs the machine, until it is up. Between GDBs the server
// keeps the line read: the stop of a machine a GDB left running, the end of the
// run.
#pragma once

#include <functional>
#include <future>
#include <memory>

#include "tools/gdb/GdbBridge.h"

namespace peihost {

// What the start-up leaves: the agent, attached, and what the bridge needs of the
// machine.
struct GdbMachine {
  RemoteClient *Agent = nullptr;
  GdbBridgeSettings Settings;
};

struct GdbServerSettings {
  int Listener = -1;  // listening already; the server takes it
  // Brings the machine up, on the start-up's thread; a ToolError when it cannot.
  std::function<GdbMachine()> Start;
  // Makes a start-up under way give up soon (ends the QEMU whose line it reads).
  std::function<void()> AbandonStart = [] {};
  // True once the bridge is to end (a signal came).
  std::function<bool()> Ending = [] { return false; };
  std::function<void(const std::string &)> Note = [](const std::string &) {};
};

enum class GdbServerEnd { RUN_ENDED, KILLED, ENDING };

class GdbServer {
 public:
  explicit GdbServer(GdbServerSettings Settings);
  ~GdbServer();
  // Until the machine's run ends, a GDB kills it, or the bridge is to end;
  // the start-up's ToolError as it came.
  GdbServerEnd Run();
  GdbBridge &Bridge() { return *Bridge_; }

 private:
  bool AwaitMachine(GdbConnection &Gdb);
  void TakeMachine();
  void Abandon();

  GdbServerSettings Settings_;
  std::future<GdbMachine> Starting_;
  std::unique_ptr<GdbBridge> Bridge_;
};

}  // namespace peihost
