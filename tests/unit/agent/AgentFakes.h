// Stand-ins, in the agent's test binary only, for what the agent calls in the
// console, the diagnostics and the remote protocol. They record the calls; the
// console stand-in runs what a test gives it, as the console would while stopped.
// What is printed goes to the shared console fake (tests/helpers/ConsoleFake.h).
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "DebugAgentContext.h"

namespace agent_test {

struct FakeCalls {
  std::vector<uint32_t> ConsoleVectors;  // the exception record's vector at each ConsoleRun
  std::vector<std::string> Commands;     // RunCommandString texts
  std::vector<std::string> Markers;      // boot-log markers, as their names
  std::vector<uint32_t> Notified;        // RemoteNotifyException vectors
  std::vector<std::pair<uint32_t, uint32_t>> HexDumps;
  std::vector<uint32_t> Backtraces;  // DumpStack's MaxFrames
  // What ConsoleRun does while it is entered (with the context); nothing by default.
  std::function<void(DEBUG_AGENT_CONTEXT *)> WhileStopped;
  // What RunCommandString does besides recording the text.
  std::function<void()> WhileCommand;
};

// Cleared by AgentBed.
FakeCalls &Fakes();

}  // namespace agent_test
