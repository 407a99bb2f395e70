#include "tools/remote/RemoteAgentState.h"

#include <cstddef>

#include "DebugAgentContext.h"
#include "RemoteTextKeywords.h"

namespace peihost {

namespace {

// stubinfo!'s reply: the saved IDT base at offset 23.
constexpr size_t STUB_INFO_IDT_BASE = 23;
constexpr uint32_t HOST_ATTACHED =
    offsetof(DEBUG_AGENT_CONTEXT, RemoteState) + offsetof(REMOTE_STATE, HostAttached);
constexpr uint32_t FEATURE_FLAGS = offsetof(DEBUG_AGENT_CONTEXT, DebugFeatureFlags);
static_assert(HOST_ATTACHED < FEATURE_FLAGS, "one read covers both");

}  // namespace

uint32_t RemoteAgentContext(RemoteClient &Agent) {
  return Agent.TextRequestOk(REMOTE_TEXT_STUB_INFO, {'I', 'A', '3'}).U32(STUB_INFO_IDT_BASE) -
         DEBUG_AGENT_IDT_OFFSET;
}

RemoteAgentState RemoteAgentStateRead(RemoteClient &Agent) {
  RemoteAgentState State;
  State.Context = RemoteAgentContext(Agent);
  const Bytes Fields =
      Agent.ReadMemory(State.Context + HOST_ATTACHED, FEATURE_FLAGS + 4 - HOST_ATTACHED);
  State.HostAttached = Fields[0] != 0;
  State.FeatureFlags = BytesGet32(&Fields[FEATURE_FLAGS - HOST_ATTACHED]);
  return State;
}

// A write of no bytes changes nothing, and an agent that refuses changes refuses
// it: one short request, where the agent's block takes stubinfo! and a read.
bool RemoteAgentAccessAllowed(RemoteClient &Agent) {
  try {
    Agent.WriteMemory(0, {});
    return true;
  } catch (const RemoteRefused &Refused) {
    if (Refused.Status == REMOTE_STATUS_REFUSED) return false;
    throw;
  }
}

}  // namespace peihost
