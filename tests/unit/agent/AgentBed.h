// A simulated q35 with the agent started on it: the hook runs with a callback that
// stands for the core, and a test does its work inside that callback, while the
// block lives in the start-up frame as it does under the core. The machine around
// the agent (unlock marker, terminal) is the shared one of tests/helpers.
#pragma once

#include <functional>
#include <memory>

#include "DebugAgentHook.h"
#include "agent/core/DebugAgent.h"
#include "sim/SimMachine.h"
#include "sim/Terminal.h"
#include "tests/helpers/AgentBlockBed.h"
#include "tests/unit/agent/AgentFakes.h"

namespace agent_test {

class AgentBed {
 public:
  // A terminal answers as a person's unless Reply says otherwise ("" for none).
  explicit AgentBed(const char *Reply = sim::Terminal::PersonReply, bool Unlocked = true);
  ~AgentBed();

  // Starts the agent through the hook (code 9) and runs Core inside the callback;
  // the hook's result. Either fails the test when the start-up did not call Core.
  EFI_STATUS Start(const std::function<void(DEBUG_AGENT_CONTEXT *)> &Core);
  // Start inside a Run, for starts that may end the machine.
  sim::RunResult StartInRun(const std::function<void(DEBUG_AGENT_CONTEXT *)> &Core);

  sim::Machine M;
  test_support::AgentLine Line;
  std::unique_ptr<sim::Terminal> &Far = Line.Far;
  CORE_START_RECORD Record = {};
  bool CoreRan = false;

 private:
  void ExpectCoreRan() const;
};

}  // namespace agent_test
