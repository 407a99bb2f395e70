#include "tests/unit/board/ResidentAgent.h"

#include "agent/entry/AgentEntry.h"

namespace boardtest {

ResidentAgent::ResidentAgent(bool TerminalPresent) : Block_(new DEBUG_AGENT_BLOCK()) {
  DEBUG_AGENT_CONTEXT &C = Context();
  C.Signature = DEBUG_AGENT_SIGNATURE;
  C.HeaderValue = DEBUG_AGENT_HEADER_VALUE;
  C.TerminalPresent = TerminalPresent ? 1 : 0;
  DebugAgentIdtInit(&Block_->ExceptionRecord);
}

std::string ResidentAgent::Ring() const {
  const DEBUG_AGENT_CONTEXT &C = Block_->Context;
  return std::string(reinterpret_cast<const char *>(C.OutputLog), C.OutputLogIndex);
}

}  // namespace boardtest
