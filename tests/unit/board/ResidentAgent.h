// The resident debug agent on a board test's simulated machine: its block with
// the IDT built, as the image's agent leaves it for the PEIMs, so that a module's
// INT 0x21 reaches the agent's service and what the agent prints goes out on the
// machine's COM1. Create it after the machine (the current one) and keep it while
// the module runs.
#pragma once

#include <memory>
#include <string>

#include "agent/core/DebugAgent.h"

namespace boardtest {

class ResidentAgent {
 public:
  // TerminalPresent 0: the agent's console output is only kept in its ring.
  explicit ResidentAgent(bool TerminalPresent = true);

  DEBUG_AGENT_CONTEXT &Context() { return Block_->Context; }
  // What the console output has kept, oldest first (the ring has not wrapped).
  std::string Ring() const;

 private:
  std::unique_ptr<DEBUG_AGENT_BLOCK> Block_;
};

}  // namespace boardtest
