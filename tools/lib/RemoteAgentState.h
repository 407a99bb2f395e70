// What the agent keeps about its host, read from its block (found through the
// IDT base that stubinfo! reports): whether a host is attached, which a session
// that ended without detaching leaves so, and the feature flags, whose 0x400 lets
// a detach resume the machine. Reads only, so a locked agent answers them too.
#pragma once

#include "tools/lib/RemoteClient.h"

namespace peihost {

struct RemoteAgentState {
  uint32_t Context = 0;  // the agent's block
  bool HostAttached = false;
  uint32_t FeatureFlags = 0;
};

RemoteAgentState RemoteAgentStateRead(RemoteClient &Agent);

}  // namespace peihost
